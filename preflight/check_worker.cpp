/*
 * Runs the registered checks on a worker thread and shows their answers as rows of a list that
 * belongs to the UI thread. RunChecksThread looks up the items by name and passes their texts to
 * RowWriter, which posts the row and counts it. Texts cross between the threads as std::string
 * copies, because the worker goes on changing its own strings and CltString does not lock its
 * reference count. The shared counts are plain integers, so a reader has to wait for the done
 * flag.
 */
#include "preflight/check_worker.h"

#include <string>
#include <vector>

#include "platform/mfc/mfc_app.h"
#include "platform/mfc/mfc_controls.h"
#include "preflight/checks.h"
#include "preflight/preflight_texts.h"

CheckResults g_checkResults;

// The relaxed store orders nothing for other threads, and the counts are plain integers, so this
// has to finish before a worker starts on the same results.
void CheckResults::Reset(Mfc_ListCtrl* list) {
    m_done.store(false, std::memory_order_relaxed);
    m_failures = 0;
    m_rows = 0;
    m_list = list;
}

void AddResultRow(Mfc_ListCtrl* list, int index, const char* name, const char* required, const char* found,
                  const char* result, bool first) {
    if (list == nullptr) return;
    // The list answers with the row it really used, and the column texts go there rather than to
    // index. A negative answer means nothing was inserted.
    int row = list->InsertItem(index, first ? name : "");
    if (row < 0) return;
    list->SetColumnWidth(0, MFC_LVSCW_AUTOSIZE_USEHEADER);
    const char* texts[3] = {required, found, result};
    for (int column = 1; column <= 3; ++column) {
        list->SetItemText(row, column, texts[column - 1]);
        list->SetColumnWidth(column, MFC_LVSCW_AUTOSIZE_USEHEADER);
    }
}

namespace {

// Adds rows through the UI thread and counts them.
class RowWriter {
  public:
    explicit RowWriter(CheckResults* results) : m_results(results) {}

    void Row(const std::string& name, const std::string& required, const std::string& found, bool pass,
             bool first) {
        const char* result = GetString(pass ? kTextPass : kTextFail);
        // Everything is captured by value because the lambda may run after this call has returned.
        // The index is the row count before it is raised, so the first row goes to 0, the next to
        // 1.
        Mfc_PostToUiThread([list = m_results->m_list, index = m_results->m_rows, name = first ? name : std::string(),
                            required, found, result = std::string(result), first] {
            AddResultRow(list, index, name.c_str(), required.c_str(), found.c_str(), result.c_str(), first);
        });
        ++m_results->m_rows;
        // Failures are counted by row, not by item: two drives that are too small add two.
        if (!pass) ++m_results->m_failures;
    }

  private:
    CheckResults* m_results;
};

// Splits the text built by HardwareCheck into rows. "Card A", CR, "1", TAB, "Card B", CR, "0"
// gives four rows with showTnL: Card A, yes, Card B, no, the last one a failure. Without showTnL
// it gives two passing device rows.
void HardwareRows(RowWriter& out, const std::string& name, const CltString& found, bool pass, bool showTnL) {
    if (!pass) {
        out.Row(name, GetString(kTextDevice), found.c_str(), false, true);
        return;
    }
    struct Entry {
        uint32_t m_label;
        std::string m_text;
    };
    std::vector<Entry> entries;
    entries.push_back({kTextDevice, ""});
    for (const char* c = found.c_str(); *c != '\0'; ++c) {
        if (*c == '\t') {
            entries.push_back({kTextDevice, ""});
        } else if (*c == '\r' && showTnL) {
            entries.push_back({kTextTnL, ""});
        } else if (*c == '\r') {
            // Without the T&L row the flag after the CR becomes a blank in the device's own row.
            entries.back().m_text += ' ';
            // Skips the flag character, but stays in front of a terminator so that the loop still
            // meets it.
            if (c[1] != '\0') ++c;
        } else {
            entries.back().m_text += *c;
        }
    }
    bool first = true;
    for (const Entry& e : entries) {
        const char* label = GetString(e.m_label);
        // A text of one character is taken for a flag, whatever its label; "0" means no and fails
        // the row, anything else means yes.
        if (e.m_text.size() == 1) {
            bool flagSet = e.m_text != "0";
            out.Row(name, label, GetString(flagSet ? kTextYes : kTextNo), flagSet, first);
        } else {
            out.Row(name, label, e.m_text, true, first);
        }
        first = false;
    }
}

}  // namespace

uint32_t RunChecksThread(void* parameter) {
    auto* results = static_cast<CheckResults*>(parameter);
    // The two lists are parallel by index and must grow together. Hardware comes right after
    // DirectX because it is given the answer of the item before it.
    std::vector<const char*> names = {kCheckOs, kCheckCpu, kCheckRam, kCheckDisk, kCheckDirectX};
    std::vector<uint32_t> displayNames = {kTextNameOs, kTextNameCpu, kTextNameMemory, kTextNameDisk,
                                          kTextNameDirectX};
    bool require3DCard = SetupInt("Syscheck", "Require3DCard") != 0;
    bool showTnL = SetupInt("Syscheck", "Require3DTnL") != 0;
    if (require3DCard) {
        names.push_back(kCheckHardware);
        displayNames.push_back(kTextNameHardware);
    }

    // Posted ahead of the rows, since their texts need the columns to be there.
    Mfc_PostToUiThread([list = results->m_list,
                        headings = std::vector<std::string>{GetString(kTextColumnName), GetString(kTextColumnRequired),
                                                            GetString(kTextColumnFound),
                                                            GetString(kTextColumnResult)}] {
        if (list == nullptr) return;
        for (size_t i = 0; i < headings.size(); ++i) list->InsertColumn(int(i), headings[i].c_str());
    });

    RowWriter out(results);
    bool previous = false;
    for (size_t i = 0; i < names.size(); ++i) {
        SystemCheck* item = FindCheck(names[i]);
        std::string name = GetString(displayNames[i]);
        CltString required, found;
        if (item == nullptr) continue;
        if (std::string(names[i]) == kCheckDisk) {
            bool first = true;
            // One item serves all letters, with the letter passed as its argument. Letters without
            // a fixed drive yield no row and no failure, and the item's name appears on the first
            // row shown. This branch leaves previous alone.
            for (char letter = 'A'; letter <= 'Z'; ++letter) {
                bool pass = item->Check(required, found, letter);
                if (!pass && found == kNoDrive) continue;
                out.Row(name, required.c_str(), found.c_str(), pass, first);
                first = false;
            }
            continue;
        }
        bool pass = item->Check(required, found, previous ? 1 : 0);
        // The marker stands in place of a requirement to display and tells that found is a device
        // list to be split up.
        if (required == kHardwareMarker) {
            HardwareRows(out, name, found, pass, showTnL);
        } else {
            if (std::string(names[i]) == kCheckCpu) {
                required += " MHz";
                found += " MHz";
            }
            out.Row(name, required.c_str(), found.c_str(), pass, true);
        }
        previous = pass;
    }
    // The release store has to stay last: whoever sees the flag with acquire then also sees the
    // final counts.
    results->m_done.store(true, std::memory_order_release);
    return 0;
}
