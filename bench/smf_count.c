/* The same program as midi_file_count with libsmf as the reader: it loads the
   whole file and prints the number of events of all its tracks. In C, as
   libsmf's header (through glib's) is not C++. */
#include <smf.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: smf_count FILE\n");
    return 2;
  }
  smf_t* smf = smf_load(argv[1]);
  if (!smf) return 1;
  long events = 0;
  for (int t = 1; t <= smf->number_of_tracks; ++t) {
    events += smf_get_track_by_number(smf, t)->number_of_events;
  }
  printf("%ld events\n", events);
  smf_delete(smf);
  return 0;
}
