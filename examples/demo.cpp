// A first look at the library: prints what it was built with.
#include <iostream>

int main() {
  std::cout << "tamblo demo" << std::endl;
  return 0;
}
