// Internal: the part of libasound the ALSA sequencer device uses, loaded at
// run time. The library itself does not link libasound, so it loads and
// works on machines without it; only choosing this device needs it.
#ifndef TAMBLO_ALSA_LIBRARY_H
#define TAMBLO_ALSA_LIBRARY_H

#include <alsa/asoundlib.h>

#include <string>

namespace tamblo::detail {

// Every function the device calls, as a pointer of the function's own type.
#define TAMBLO_ALSA_FUNCTIONS(F)      \
  F(snd_strerror)                     \
  F(snd_lib_error_set_handler)        \
  F(snd_seq_open)                     \
  F(snd_seq_close)                    \
  F(snd_seq_client_id)                \
  F(snd_seq_set_client_name)          \
  F(snd_seq_create_simple_port)       \
  F(snd_seq_set_client_pool_input)    \
  F(snd_seq_set_input_buffer_size)    \
  F(snd_seq_poll_descriptors_count)   \
  F(snd_seq_poll_descriptors)         \
  F(snd_seq_event_input)              \
  F(snd_seq_event_output_direct)      \
  F(snd_seq_connect_from)             \
  F(snd_seq_disconnect_from)          \
  F(snd_seq_connect_to)               \
  F(snd_seq_disconnect_to)            \
  F(snd_seq_client_info_malloc)       \
  F(snd_seq_client_info_free)         \
  F(snd_seq_client_info_set_client)   \
  F(snd_seq_client_info_get_client)   \
  F(snd_seq_client_info_get_name)     \
  F(snd_seq_query_next_client)        \
  F(snd_seq_port_info_malloc)         \
  F(snd_seq_port_info_free)           \
  F(snd_seq_port_info_set_client)     \
  F(snd_seq_port_info_set_port)       \
  F(snd_seq_port_info_get_port)       \
  F(snd_seq_port_info_get_capability) \
  F(snd_seq_port_info_get_type)       \
  F(snd_seq_port_info_get_name)       \
  F(snd_seq_query_next_port)          \
  F(snd_midi_event_new)               \
  F(snd_midi_event_free)              \
  F(snd_midi_event_encode)            \
  F(snd_midi_event_decode)            \
  F(snd_midi_event_no_status)

struct AlsaLibrary {
#define TAMBLO_ALSA_POINTER(name) decltype(&::name) name = nullptr;
  TAMBLO_ALSA_FUNCTIONS(TAMBLO_ALSA_POINTER)
#undef TAMBLO_ALSA_POINTER

  // The loaded library, or nullptr with the reason stored in reason. It is
  // loaded once and kept until the process ends.
  static const AlsaLibrary* load(std::string& reason);

  // The file name load() opens; tests point it at a library that is not there.
  static void setFileName(const char* name);
};

}  // namespace tamblo::detail

#endif
