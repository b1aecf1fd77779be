// Named relays: `send` (alias `s`), `receive` (alias `r`) and `value` (alias `v`) meet through
// the named hub bound to their common name. A send hands every message to the hub, which passes
// it to every receive of that name; the values share one message kept in the hub.
#pragma once

void send_initclass();
void receive_initclass();
void value_initclass();
