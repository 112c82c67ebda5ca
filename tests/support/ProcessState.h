#pragma once
// One call that puts every process-wide setting a test may have touched back
// as a fresh process has it: login state, front end (and its timed-notice
// mark), installation-folder override.
namespace kovra {
void ResetProcessState();
}
