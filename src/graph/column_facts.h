// What the column store reads of each column shape it keeps: the bytes the
// column takes, and whether any record gave it a value (a column of a
// member no record holds shows none).
#pragma once

#include <cstddef>

namespace mq {

struct NumberColumn;
struct TextColumn;
struct KeyColumn;
struct ContentKeyColumn;
struct AttributeQuantityColumn;
struct InstantColumn;
struct RoleNameSet;
struct KeyIndexBuilt;

size_t column_bytes(const NumberColumn& column);
size_t column_bytes(const TextColumn& column);
size_t column_bytes(const KeyColumn& column);
size_t column_bytes(const ContentKeyColumn& column);
size_t column_bytes(const AttributeQuantityColumn& column);
size_t column_bytes(const InstantColumn& column);
size_t column_bytes(const RoleNameSet& set);
size_t column_bytes(const KeyIndexBuilt& mark);

bool shows_value(const NumberColumn& column);
bool shows_value(const TextColumn& column);
bool shows_value(const KeyColumn& column);
bool shows_value(const ContentKeyColumn& column);
bool shows_value(const AttributeQuantityColumn& column);
bool shows_value(const InstantColumn& column);
bool shows_value(const RoleNameSet& set);
bool shows_value(const KeyIndexBuilt& mark);

}  // namespace mq
