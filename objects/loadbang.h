// The loadbang pass and the loadbang queue. After a document is loaded every patcher in it
// receives "loadbang" once, subpatchers before the patchers that hold them; patchers made while
// loadbangs are suspended wait in the queue and get theirs, in the order they were made, when the
// queue runs. The queue is threaded through the queued objects, which answer "getnextloadbang"
// and "setnextloadbang". Everything here runs on the main thread.
#pragma once

#include "kernel/api.h"

struct object;

// Puts the object at the front of the queue.
ZUB_API void loadbang_queueobject(object* x);
// Runs the queue: each object from the first queued gets "loadbang", then "clean". Objects
// queued meanwhile wait for the next run; an object freed meanwhile is skipped.
ZUB_API void loadbang_dequeue(void);
// Forgets the queue (the objects are not told), unless the queue is running.
void loadbang_clearqueue();
// Removes the object from the queue, or from the run in progress.
void loadbang_deleteobject(object* x);
// The loadbang pass over a patcher and every patcher inside it, deepest first.
void loadbang_patcher(object* patcher);
// Sends the patcher "loadbang"; answers 0.
long jpatcher_doloadbang(object* patcher);
// Whether the queue is being run.
bool loadbang_running();
