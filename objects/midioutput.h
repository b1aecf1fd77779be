// The channel-message output boxes `noteout`, `polyout`, `ctlout`, `pgmout`, `touchout` and
// `bendout`: each sends one kind of channel message to an output port, either the port it was
// given or the port whose channel offset its channel (1 .. 16 × the output ports) selects.
#pragma once

void noteout_initclass();
void polyout_initclass();
void ctlout_initclass();
void pgmout_initclass();
void touchout_initclass();
void bendout_initclass();
