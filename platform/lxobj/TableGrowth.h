// Room in a hash table for one more entry, made before the entry goes in.
//
// A table that must not fail half-way through an operation (a block already
// moved, a handle already handed out) makes its room first; this helper
// does so only when the next insert would pass the table's load factor, and
// then doubles the room, so that n inserts rebuild the table a logarithmic
// number of times whatever erases come between them. Asking the standard
// library for exactly size() + 1 instead makes it fit the table tightly to
// the current size, shrinking it after erases and growing it again on the
// next insert: a rebuild per call when the size hovers around a bucket
// count.
//
// Header-only: the PDF library bridge uses it without linking the object
// library.
#pragma once

#include <cstddef>

namespace LxObj {

// After this returns, one insert into `table` does not rebuild it (and so
// cannot fail for want of buckets). May throw std::bad_alloc, leaving the
// table as it was.
template <typename Table>
void ReserveForInsert(Table& table)
{
    const std::size_t next = table.size() + 1;
    if (static_cast<double>(next) < static_cast<double>(table.bucket_count()) * table.max_load_factor())
        return;
    table.reserve(2 * next);
}

} // namespace LxObj
