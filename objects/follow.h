// The score follower `follow`: a sequencer (objects/midiseq.h) that holds a score and follows a
// live performance, matching the pitches played into it against the score's notes (tolerating
// skipped, late and, optionally, octave-displaced notes) and reporting how far the player has
// got. Played back, it reports the pitches of the score's note-ons.
#pragma once

void follow_initclass();
