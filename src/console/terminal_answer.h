// The terminal's answer to the run's cursor question, and its wait. The
// wait has a hard bound whoever else reads the terminal: no read may block
// past it. The bytes come from a descriptor of the run's own, opened by the
// terminal's name without waiting, where one can be had; otherwise from
// descriptor 1 under a timer that ends the read.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Opens the run's own descriptor for the answer, before the run's turn
// (terminal_turn.h) is taken: once the turn is held, no descriptor of the
// terminal may be closed. Not where there is no name for the terminal, the
// name opens another device, or the descriptor would take the last one the
// run's files need; the answer is then read through descriptor 1.
void OpenAnswerDescriptor();

// Asks the terminal `question` (`length` bytes, written to descriptor 0)
// and reads its answer into `answer`, a byte at a time so that nothing typed
// after it is taken: up to its final 'R' (after an ESC), `capacity` bytes,
// the end of `milliseconds`, a hangup, or the run's continue in the
// background. A failure of the wait that may pass (EINTR, EAGAIN, ENOMEM)
// is tried again within it. A signal that would end the run meanwhile ends
// it once the answer is in or the wait is over (raw_mode.h). The count of
// the answer's bytes; 0 when the question could not be written.
size_t AskTerminal(const char* question, size_t length, uint8_t* answer, size_t capacity, int milliseconds);
