// The run-time error stop: reports the error number and ends the program with it
// as exit code, at once, without freeing anything or leaving graphics mode.
#pragma once

[[noreturn]] void runtime_error_stop(int number);
