// `midiparse` turns MIDI bytes, one at a time, into channel messages by kind; `midiformat`
// turns typed messages into the bytes of MIDI messages. Both also send each whole message as
// "midievent", and both represent pitch bend as their attribute "hires" says.
#pragma once

void midiparse_initclass();
void midiformat_initclass();
