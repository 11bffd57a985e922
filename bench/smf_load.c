/* libsmf loading a whole file, for the in-process comparison of readers: the
   number of events of all its tracks, or -1. In C, as libsmf's header
   (through glib's) is not C++. */
#include <smf.h>

long smfLoadAndCount(const char* path);

long smfLoadAndCount(const char* path) {
  smf_t* smf = smf_load(path);
  if (!smf) return -1;
  long events = 0;
  for (int t = 1; t <= smf->number_of_tracks; ++t) {
    events += smf_get_track_by_number(smf, t)->number_of_events;
  }
  smf_delete(smf);
  return events;
}
