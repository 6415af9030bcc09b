#pragma once

// Connects the keys of the news screens to the rest of the program (shell, help, and the mail
// side as it arrives).
void installNewsActions();
