// Which containers hold which. A dictionary or an atom array that is a value of another keeps a
// link to each container that holds it (with a count: the same container may hold it several
// times), so that the question "would storing this value make the dictionary hold itself?" is
// answered by walking up from the dictionary through its holders, as far as it is deep, instead
// of down through everything the value holds.
//
// Dictionaries link and unlink their values as they store, replace, remove and free them; atom
// arrays do so in their own operations. Writing a container into an array through the pointer
// `atomarray_getatoms` answers bypasses the links, as it bypasses the array's other bookkeeping.
//
// The links are kept beside the objects, by address, but for an atom array's one link while it
// holds no container, which the array keeps in its own record (`atomarray::heldby`). Nothing
// here reads an object beyond the class of the containers it is handed, that word, and in a
// walk up only the record it starts from: a link left to a container that is gone is harmless
// (at worst a store is refused that could have been allowed). A container that is freed forgets
// its links as a child.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/runtime/types.h"

namespace zub {

// Whether the object is a live dictionary or atom array.
bool is_container(const void* o);

// Links the child to its holder once more, unless that would close a circle: the child is the
// holder or holds it through the links. False, and nothing linked, then.
bool holders_link_checked(object* child, object* holder);
// Links without the check (a container the caller has just made, which holds nothing of the
// holder's yet).
void holders_link(object* child, object* holder);
// Links without the check, under one lock, `n` pairs laid out as (child, holder): containers
// the caller knows to be dictionaries or atom arrays, just stored in holders it has just made.
void holders_link_pairs(object* const* pairs, long n);
// Under one lock, `n` triples laid out as (child, from, to): the child's link to `from` moves to
// `to` (a value taken out of one container and stored whole in another); for a null `from` the
// child is linked to `to` as holders_link_pairs links it, for a null `to` its link to `from` is
// taken away as holders_unlink takes it.
void holders_move_links(object* const* triples, long n);
// Takes one link of the child to the holder away (nothing when there is none).
void holders_unlink(object* child, object* holder);
// The atoms' containers, each linked to (or unlinked from) the holder once, under one lock.
void holders_link_atoms(const atom* av, long ac, object* holder);
void holders_unlink_atoms(const atom* av, long ac, object* holder);
// Moves the links of the atoms' containers from one holder to another (contents traded).
void holders_move_atoms(const atom* av, long ac, object* from, object* to);
// The container is being freed: its links to its holders go.
void holders_forget(object* container);

// Whether `ancestor` is `start` or holds it through the links (for tests).
bool holders_reach(object* start, object* ancestor);
// The number of containers that have holders (for tests).
long holders_linked_count();
// The bytes the links take (for tests and the memory benchmark).
size_t holders_table_bytes();

}  // namespace zub
