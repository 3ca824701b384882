// How the process keeps the memory it frees.
#pragma once

namespace engine {

// Called once at start, before the first room. A room's scene document, nodes and
// image buffers are freed when it is left and asked for again by the next one: kept in
// the process they are reused as they are; handed back to the system they are faulted
// in again page by page on every load, which on a virtual machine can cost more than
// the load itself. Where the C library offers no such setting this does nothing.
void keepFreedMemory();

}  // namespace engine
