/*
 * Asks for a name, then hands the current article to the copying routines; the question comes
 * first, so it appears even when there is no article to save.
 */
#include "news/saving.h"

#include "news/message_copy.h"
#include "news/name_form.h"
#include "news/session_state.h"

bool saveToFolder() {
    if (!askName(40, "Save to folder: ", session.folderName, 12)) return false;
    if (!session.currentArticle) return false;
    return appendMessageToFolder(session.folderName, *session.currentArticle);
}

void saveOrWrite(bool save) {
    if (!askName(60, save ? "Save to: " : "Write to: ", session.saveFileName, 79)) return;
    if (session.currentArticle)
        writeMessageToFile(session.saveFileName, *session.currentArticle, save);
}
