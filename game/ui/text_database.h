// TextDatabase: the level's texts by key.
//
// So far it holds no texts: a look-up finds nothing. Reading the text chunk
// comes with the text database.
#pragma once

class TextDatabase {
  public:
    TextDatabase();
    ~TextDatabase();

    // The wide text of the key; when absent: null when quiet, else a visible
    // error text.
    const char16_t* Lookup(const char* key, bool quiet) const;
    // Frees the level's texts (level unload).
    void Unload();
};
