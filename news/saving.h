#pragma once

// "Save to folder: " for currentArticle: appends it with a blank status letter to the named
// folder of the mail directory. True when it was appended.
bool saveToFolder();
// "Save to: " (header and body, save set) or "Write to: " (body only) for currentArticle,
// appended to the named file.
void saveOrWrite(bool save);
