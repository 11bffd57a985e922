// One command-line option defined for Options: its definition text, its
// default value, the value given on the command line and its type letter.
#ifndef TAMBLO_OPTION_REGISTER_H
#define TAMBLO_OPTION_REGISTER_H

#include <memory>

#include "tamblo_export.h"

class TAMBLO_API option_register {
 public:
  option_register();
  option_register(const char* definition, char type, const char* defaultOption,
                  const char* modifiedOption);
  option_register(const option_register& other);
  option_register& operator=(const option_register& other);
  ~option_register();

  // Each setter keeps its own copy of the text; none (a null pointer) is
  // stored as none, except by setDefault, which refuses it.
  void setDefinition(const char* text);
  void setDefault(const char* text);
  void setModified(const char* text);
  void setType(char letter);

  const char* getDefinition() const;
  const char* getDefault() const;
  const char* getModified() const;
  char getType() const;

  // The command-line value if one is stored, else the default.
  const char* getOption() const;
  int getModifiedQ() const;
  void clearModified();

  // Forgets the definition and the command-line value; the default becomes "".
  void reset();

 private:
  std::unique_ptr<char[]> definition;
  std::unique_ptr<char[]> defaultOption;
  std::unique_ptr<char[]> modifiedOption;
  char type;
};

#endif
