/*
 * Holds one option's record: its definition, type letter, default text and, once a value is given,
 * a modified text that takes precedence. All texts are owned copies, and a null modified text is
 * what marks an option as not given.
 */
#include "option_register.h"

#include "Diagnostic.h"
#include "console/OwnedText.h"

using tamblo::Diagnostic;
using tamblo::detail::copyText;

option_register::option_register() : type('s') {}

option_register::option_register(const char* definition, char type, const char* defaultOption,
                                 const char* modifiedOption)
    : option_register() {
  setType(type);
  setDefinition(definition);
  setDefault(defaultOption);
  setModified(modifiedOption);
}

option_register::option_register(const option_register& other)
    : definition(copyText(other.definition.get())),
      defaultOption(copyText(other.defaultOption.get())),
      modifiedOption(copyText(other.modifiedOption.get())),
      type(other.type) {}

option_register& option_register::operator=(const option_register& other) {
  if (this != &other) {
    definition = copyText(other.definition.get());
    defaultOption = copyText(other.defaultOption.get());
    modifiedOption = copyText(other.modifiedOption.get());
    type = other.type;
  }
  return *this;
}

option_register::~option_register() = default;

void option_register::setDefinition(const char* text) { definition = copyText(text); }

// A null default is refused because getOption hands it out whenever no value was given, and the
// numeric getters of Options pass that result straight to strtol and its kin.
void option_register::setDefault(const char* text) {
  if (text == nullptr) {
    Diagnostic::fatal(Diagnostic::Out, "Error: default string cannot be null");
  }
  defaultOption = copyText(text);
}

// Null means not given, while "" counts as given. The copy is made before the old text is freed,
// so text may come from getModified.
void option_register::setModified(const char* text) { modifiedOption = copyText(text); }

void option_register::setType(char letter) { type = letter; }

const char* option_register::getDefinition() const { return definition.get(); }

const char* option_register::getDefault() const { return defaultOption.get(); }

const char* option_register::getModified() const { return modifiedOption.get(); }

char option_register::getType() const { return type; }

const char* option_register::getOption() const {
  return modifiedOption ? modifiedOption.get() : defaultOption.get();
}

int option_register::getModifiedQ() const { return modifiedOption ? 1 : 0; }

void option_register::clearModified() { modifiedOption.reset(); }

// The type is kept, and the default becomes "" rather than null, so getOption still returns a
// readable text.
void option_register::reset() {
  definition.reset();
  modifiedOption.reset();
  defaultOption = copyText("");
}
