// Internal: the library's own descriptors are never 0, 1 or 2. A program run
// with standard input, output or error closed gets those numbers back from
// its next open, socket pair or eventfd: a device of the library's there
// would be where the program (or a child it starts) writes its text, and a
// closed standard stream reopened by the program would take it over.
#ifndef TAMBLO_DESCRIPTOR_NUMBERS_H
#define TAMBLO_DESCRIPTOR_NUMBERS_H

namespace tamblo::detail {

// The lowest number the library's descriptors take.
constexpr int kFirstOwnDescriptor = 3;

// fd itself when it is 3 or above, or -1; otherwise a close-on-exec copy at
// 3 or above, fd then being closed. -1 with errno set when no copy could be
// made (fd is closed then as well). The copy shares the open file's status
// flags (non-blocking, for one) with fd.
int offStandardStreams(int fd);

}  // namespace tamblo::detail

#endif
