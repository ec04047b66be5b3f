// SPDX-License-Identifier: MIT
#pragma once
// Makes the C library's allocator keep large blocks for reuse instead of handing them back to the
// system at every free. A pane's whole text passes through several buffers of its size; with the
// default policy each of them is fresh memory that the system must page in on every conversion, and
// that paging takes longer than the conversion and the widget together. Does nothing where the C
// library has no such setting.
void keepLargeBlocksForReuse();
