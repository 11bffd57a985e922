// Symbol visibility for the shared library: everything is hidden unless marked.
#ifndef TAMBLO_EXPORT_H
#define TAMBLO_EXPORT_H

#define TAMBLO_API __attribute__((visibility("default")))

#endif
