#include "app/program_actions.h"

void ProgramActions::replyToMessage(bool) {}
void ProgramActions::followUp(bool) {}
void ProgramActions::postArticle(const Newsgroup*) {}
void ProgramActions::cancelArticle() {}
void ProgramActions::supersedeArticle() {}
