#include "dataset.h"
namespace k5data {
bool WritePreviews(const std::string&, std::string*) { return true; }
}
