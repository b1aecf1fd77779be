// The walk of every hook table after start-up: each entry is filled by the wiring of the
// subsystems that exist, or listed with what it waits for.
#pragma once

namespace zub::test {

// Fails the current test on an entry that is neither filled nor listed, and on a listed entry
// that is filled after all.
void expect_every_hook_filled_or_listed();

}  // namespace zub::test
