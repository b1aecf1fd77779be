// `trigger` (alias `t`): fans one message out to its outlets right to left, converting it on each
// outlet to the kind that outlet's argument names.
#pragma once

void trigger_initclass();
