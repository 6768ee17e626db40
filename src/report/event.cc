// Which event reader this build ships: chosen when the build is configured,
// by whether it found simdjson.
#include "report/event.h"

namespace zu::report {

#ifdef ZU_HAVE_SIMDJSON
std::unique_ptr<EventReader> NewEventReader() { return NewSimdEventReader(); }
#else
std::unique_ptr<EventReader> NewEventReader() { return NewSaxEventReader(); }
std::unique_ptr<EventReader> NewSimdEventReader() { return nullptr; }
#endif

}  // namespace zu::report
