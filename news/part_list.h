#pragma once
#include <string>

struct ReadableMessage;

// The parts of a message in a list: Enter or s saves the one under the cursor to a file,
// | hands it to a program, Esc goes back.
void showMessageParts(const ReadableMessage& message);

// A name for saving a part that cannot leave the save directory: the last component of the
// name the message suggests, without control characters; "part-N" when nothing usable is left.
std::string safePartFileName(const std::string& suggested, int number);
