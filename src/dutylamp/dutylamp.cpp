// Placeholder entry point until the check run lands.
#include "dutylamp/report.hpp"

int main() { dutylamp::failUnknown("the check run is not built yet"); }
