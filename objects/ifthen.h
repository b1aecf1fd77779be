// `if`: the conditional message box, "if <condition> then <message> [else <message>]". Every
// message into the leftmost inlet evaluates the condition (an expression, objects/expr.h) and
// sends the then message when it is true, the else message when it is false. A message that
// begins with "out2" leaves through a second outlet; one that begins with "send" goes to the
// receiver named by its next word. $i1..$i9, $f1..$f9 and $s1..$s9 in the messages stand for
// the input variables.
#pragma once

void ifthen_initclass();
