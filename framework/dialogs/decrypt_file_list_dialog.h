// The member list of the decrypt operation: every row starts selected; OK answers 0, Cancel 1.
#pragma once

#include "framework_export.h"

#include "dialogs/views.h"
#include "files/file_utils.h"

#include <memory>

class VXF_API DecryptFileListDialog {
  public:
    // A dialog on the caller's array of member names (bytes, shown escaped where they are not
    // plain text), which must outlive it; nullptr when the layout cannot be loaded.
    static std::unique_ptr<DecryptFileListDialog> decryptFileListDialog(PathList& names);
    DecryptFileListDialog(const DecryptFileListDialog&) = delete;
    DecryptFileListDialog& operator=(const DecryptFileListDialog&) = delete;

    int run();
    // Leaves in the caller's array only the selected names, in their order.
    void removeNonSelectedFiles();

    void pressOK();
    void pressCancel();
    void pressSelect();
    void pressDeselect();
    void pressHelp();

    int numberOfRowsInTableView() const { return int(m_files.size()); }
    QString objectValueForRow(int row) const;
    bool shouldEditTableColumn(int) const { return false; }
    ListView* window() const { return m_view.get(); }

  private:
    DecryptFileListDialog(PathList& names, std::unique_ptr<ListView> view);
    void endModal(int code);

    PathList& m_files;
    std::unique_ptr<ListView> m_view;
    bool m_ended = false;
    int m_code = 1;
};
