#pragma once

// Asks the kernel to back the heap with huge pages, as far as it has grown since the last call.
// Building the threads of a large group touches tens of megabytes of small heap objects in
// random order, and with small pages nearly every such touch also misses the address
// translation cache, which in a virtual machine costs a walk of two page tables. Cheap when
// the heap has not grown; the kernel ignores it where huge pages are turned off. The first call
// also makes the heap grow in steps of 8 MB, which it keeps when shrinking.
void adviseHugePagesForHeap();
