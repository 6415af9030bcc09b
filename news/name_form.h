#pragma once

// A centred untitled form of width x 3 with the prompt at column 2 of row 2 and a text field
// from there to the right edge, bound to buffer (maximum characters). True when the form was
// accepted with a name that is not empty.
bool askName(int width, const char* prompt, char* buffer, int maximum);
