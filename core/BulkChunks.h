#pragma once
// Rows written in chunks: `fn(first, count)` for each run of at most `chunk` rows, in
// order (none for no rows).
#include <algorithm>
#include <cstddef>

template <class Fn>
void ForEachChunk(std::size_t rows, std::size_t chunk, Fn &&fn)
{
    for (std::size_t first = 0; first < rows; first += chunk)
        fn(first, std::min(chunk, rows - first));
}
