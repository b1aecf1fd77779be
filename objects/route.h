// Routing: `route` sends the rest of a message out of the outlet of every argument that matches
// its first element (`routepass`, the same class under a second name, sends the whole message);
// `messfilt` matches selectors only. Each has a rightmost outlet for what matched nothing.
#pragma once

// Builds `route` (and `routepass`) and `messfilt`.
void route_initclass();
