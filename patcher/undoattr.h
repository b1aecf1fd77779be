// The controller's attribute edits: box attributes (and the hide, show, click and presentation
// commands and restoring defaults built on them), patcher attributes, attributes of a named
// object and of parameters, each as an undoable edit that records values, not deltas: within
// one transaction every box keeps one undo step with its value before the first change and one
// do step with its value after the last. The dependency messages have no behaviour yet and
// answer -1.
//
// The list messages take (controller, selector, count, atoms) and answer 0, or -1 for bad
// arguments. Boxes are given as box objects, monikers or box id symbols.
#pragma once

#include <cstdint>

#include "kernel/api.h"
#include "kernel/runtime/types.h"

struct t_jpatchercontroller;
struct t_invocation;
struct dictionary;

// "setattr": attribute, inherited (-1 leave, 0 own value, 1 from the style), value count n, n
// values, then the boxes.
ZUB_API long jpatchercontroller_setattr_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                            atom* argv);
ZUB_API long jpatchercontroller_setattr(t_jpatchercontroller* ctl, long count, atom* boxes,
                                        symbol* attr, long inherited, long ac, atom* av);
// Records one "setattr" step per box with the box's present value, into the open command's do
// list (intodo) or undo list. -1 without boxes, attribute or open command.
ZUB_API long jpatchercontroller_saveattr(t_jpatchercontroller* ctl, long intodo, long count,
                                         atom* boxes, symbol* attr);
// "hide", "show", "ignoreclick", "respondtoclick", "addtopresentation",
// "removefrompresentation": atoms = boxes.
ZUB_API long jpatchercontroller_visibility_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                               atom* argv);
// Sets, for each entry of the dictionary, the attribute "<prefix>_<key>" of the boxes.
ZUB_API long jpatchercontroller_dictionary_setattr(t_jpatchercontroller* ctl, symbol* prefix,
                                                   dictionary* d, long inherited, long count,
                                                   atom* boxes);

// "setpatcherattr": attribute, n, n values.
ZUB_API long jpatchercontroller_setpatcherattr_imp(t_jpatchercontroller* ctl, symbol* s,
                                                   long argc, atom* argv);
ZUB_API long jpatchercontroller_setpatcherattr(t_jpatchercontroller* ctl, symbol* attr,
                                               long ac, atom* av);
ZUB_API long jpatchercontroller_savepatcherattr(t_jpatchercontroller* ctl, long intodo,
                                                symbol* attr);
// "setglobalattr": the name an object is bound to, attribute, n, n values. Records nothing.
ZUB_API long jpatchercontroller_setglobalattr_imp(t_jpatchercontroller* ctl, symbol* s,
                                                  long argc, atom* argv);
// "setparameterattr": the parameter's long name, attribute, n, n values.
ZUB_API long jpatchercontroller_setparameterattr_imp(t_jpatchercontroller* ctl, symbol* s,
                                                     long argc, atom* argv);
ZUB_API long jpatchercontroller_setparameterattr(t_jpatchercontroller* ctl, symbol* longname,
                                                 symbol* attr, long ac, atom* av);
// Puts the boxes' appearance back to their style and their defaults.
ZUB_API long jpatchercontroller_setdefaults(t_jpatchercontroller* ctl, long count, atom* boxes);
ZUB_API long jpatchercontroller_setdefaults_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                                atom* argv);

// Dependencies: no behaviour yet, each answers -1 and changes nothing.
ZUB_API long jpatchercontroller_dependency_imp(t_jpatchercontroller* ctl, symbol* s, long argc,
                                               atom* argv);
ZUB_API long jpatchercontroller_cleardependencies(t_jpatchercontroller* ctl);
ZUB_API long jpatchercontroller_adddependency(t_jpatchercontroller* ctl, symbol* name,
                                              long type);
ZUB_API long jpatchercontroller_removedependencyat(t_jpatchercontroller* ctl, long index);

// Coalescing of "setattr" steps: the same attribute on the same boxes.
ZUB_API long jpatchercontroller_setattr_match(t_invocation* existing, t_invocation* added);
ZUB_API symbol* jpatchercontroller_setattr_hash(t_invocation* inv);

namespace zub::patcher {

// Adds the attribute, visibility and dependency messages to the controller's class, and lets
// the log replay the steps they record.
void controller_attr_addmethods(zubclass* c);
void controller_attr_allowlogsteps();

}  // namespace zub::patcher
