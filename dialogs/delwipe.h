// The Delete dialog (TDeleteForm): the file's name, the delete method and the two check boxes.
// It has no behaviour of its own: the Delete command fills it, shows it and reads it.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;

namespace hv {

class TDeleteForm : public QDialog {
    Q_OBJECT
public:
    explicit TDeleteForm(QWidget* parent = nullptr);

    void setFileName(const QString& name);
    // 0 Recycle Bin (the desktop's trash), 1 Normal, 2 1-Pass Wipe; any other value leaves
    // no method chosen.
    void setMethod(int method);
    // -1 when no method is chosen.
    int method() const;
    void setDeleteReadOnly(bool on);
    bool deleteReadOnly() const;
    void setDeleteThumbnail(bool on);
    bool deleteThumbnail() const;

private:
    QLabel* panel1_;
    QButtonGroup* methods_;
    QCheckBox* deleteRO_;
    QCheckBox* deleteThumb_;
};

} // namespace hv
