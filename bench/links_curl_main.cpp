// What linking libcurl alone costs at start-up: the loader maps and
// relocates its libraries even though nothing but its version is asked.
#include <curl/curl.h>

int main() { return curl_version() == nullptr ? 1 : 0; }
