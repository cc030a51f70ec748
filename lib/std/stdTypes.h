// The support library's scalar types and the callback shapes shared by its
// containers. Everything here is a plain typedef or constant; nothing is
// owned or allocated.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char Bool;   // one byte: 1 for true, 0 for false
constexpr Bool False = 0;
constexpr Bool True = 1;
constexpr std::nullptr_t Nil = nullptr;

typedef char *String;
typedef void *Pointer;
typedef float Float;

// Traversal callback: the element first, the caller's data second.
typedef void (*stdEltFunc)(Pointer element, Pointer data);
// Element destructor handed to container deletions.
typedef void (*stdDeleteFunc)(Pointer element);
