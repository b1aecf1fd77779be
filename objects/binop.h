// The two-operand boxes: + - * / % > >= < <= == != && & || | >> <<. Each keeps a left and a
// right operand; the left inlet takes the left operand and sends the result, the right inlet only
// stores the right operand. A float first argument makes the float variant (where the operator
// has one), anything else the integer variant, whose + - * wrap and whose / and % never divide by
// zero.
#pragma once

// Builds and registers every operator class, once.
void obj2_init();
