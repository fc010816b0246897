#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <vector>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"
#include "support/RecordingOpener.h"
#include "support/ScopedLanguage.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "ui/paneldialogs/AboutDialog.h"
#include "ui/paneldialogs/ContactUsDialog.h"

namespace {

apifox::ContactUs contacts(const std::string& website) {
    apifox::ContactUs info;
    info.email = "service@zoqari.example";
    info.qq = "";  // an empty value still copies
    info.qq_group = "700000001";
    info.website = website;
    return info;
}

class ContactUsDialogTest : public ::testing::Test {
protected:
    void SetUp() override { UiResources::init(); }

    std::vector<QString> m_toasts;
    std::vector<AppUtil2::Kind> m_kinds;

private:
    Handler m_handler;
    ScopedSeam m_handlerSeam{Handler::instance, &m_handler};
    ScopedSeam m_presenter{
        AppUtil2::presenterSeam(),
        AppUtil2::Presenter([this](AppUtil2::Kind kind, const QString& text, QObject* parent) {
            (void)parent;
            m_kinds.push_back(kind);
            m_toasts.push_back(text);
        })};
};

}  // namespace

TEST_F(ContactUsDialogTest, CopiesEachValueByButtonOrLeftPress) {
    ContactUsDialog dialog(contacts("https://www.zoqari.example/"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("联系我们"));
    const struct {
        const char* button;
        const char* label;
        QString value;
    } rows[] = {
        {"tbCopyQQGroup", "lblQQGroup", QStringLiteral("700000001")},
        {"tbCopyQQ", "lblQQ", QString()},
        {"tbCopyEmail", "lblEmail", QStringLiteral("service@zoqari.example")},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        auto* label = dialog.findChild<QLabel*>(QLatin1String(row.label));
        EXPECT_EQ(label->text(), row.value);

        clipboard->setText(QStringLiteral("before"));
        m_toasts.clear();
        m_kinds.clear();
        QTest::mouseClick(dialog.findChild<QToolButton*>(QLatin1String(row.button)), Qt::LeftButton);
        EXPECT_EQ(clipboard->text(), row.value);
        EXPECT_EQ(m_toasts, std::vector<QString>{QStringLiteral("复制成功")});
        EXPECT_EQ(m_kinds, std::vector<AppUtil2::Kind>{AppUtil2::Kind::Info});

        clipboard->setText(QStringLiteral("before"));
        m_toasts.clear();
        m_kinds.clear();
        QTest::mousePress(label, Qt::RightButton);
        EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
        EXPECT_TRUE(m_toasts.empty());
        QTest::mousePress(label, Qt::LeftButton);
        EXPECT_EQ(clipboard->text(), row.value);
        EXPECT_EQ(m_toasts.size(), 1u);
    }
}

TEST_F(ContactUsDialogTest, OpensTheWebSiteOnlyWhenItIsHttp) {
    const struct {
        std::string website;
        bool opened;
    } cases[] = {
        {"https://www.zoqari.example/", true},
        {"http://127.0.0.1:8080/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.website);
        RecordingOpener opener;
        m_toasts.clear();
        m_kinds.clear();
        ContactUsDialog dialog(contacts(c.website));
        auto* site = dialog.findChild<QPushButton*>(QStringLiteral("btnWebSite"));
        EXPECT_EQ(site->text(), QString::fromStdString(c.website));
        QTest::mouseClick(site, Qt::LeftButton);
        ASSERT_EQ(opener.opened().size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(opener.opened().front(), QUrl(QString::fromStdString(c.website)));
            EXPECT_TRUE(m_toasts.empty());
        } else {
            // a refused address is said, never silently dropped
            ASSERT_EQ(m_kinds, std::vector<AppUtil2::Kind>{AppUtil2::Kind::Error});
            EXPECT_TRUE(m_toasts.front().startsWith(QStringLiteral("不是网页地址")));
        }
    }
}

// The dialog is as large as what it holds, in either theme: its rows, then the button after a
// short gap, with no empty band between them.
TEST_F(ContactUsDialogTest, IsSizedToWhatItHolds) {
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme == 2 ? "dark" : "light");
        testenv::ScopedSettings settings(QStringLiteral("contact-size"));
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        ContactUsDialog dialog(contacts("https://www.zoqari.example/"));
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.height(), dialog.sizeHint().height());
        const QWidget* lastRow = dialog.findChild<QLabel*>(QStringLiteral("lblEmail"));
        const QWidget* close = dialog.findChild<QPushButton*>(QStringLiteral("btnClose"));
        const int gap = close->mapTo(&dialog, QPoint(0, 0)).y() -
                        (lastRow->mapTo(&dialog, QPoint(0, 0)).y() + lastRow->height());
        EXPECT_LE(gap, 32);
        EXPECT_GE(gap, 8);
    }
    qApp->setStyleSheet(QString());
    ThemeSheet::setCurrent({});
}

// The four rows fall at one pitch in either theme: the web site's flat button makes its row no
// taller than the others.
TEST_F(ContactUsDialogTest, ItsRowsAreEvenlySpaced) {
    for (const int theme : {1, 2}) {
        SCOPED_TRACE(theme == 2 ? "dark" : "light");
        testenv::ScopedSettings settings(QStringLiteral("contact-rows"));
        settings.config().update([theme](AppConfig::Values& v) { v.Theme = theme; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        ContactUsDialog dialog(contacts("https://www.zoqari.example/"));
        dialog.show();
        QApplication::processEvents();
        std::vector<int> tops;
        for (const char* name : {"label", "label_2", "label_3", "label_4"}) {
            const auto* caption = dialog.findChild<QLabel*>(QLatin1String(name));
            ASSERT_NE(caption, nullptr) << name;
            // The caption is centred in its row: its text's middle is the row's middle.
            tops.push_back(caption->mapTo(&dialog, caption->rect().center()).y());
        }
        for (std::size_t i = 2; i < tops.size(); ++i)
            EXPECT_NEAR(tops[i] - tops[i - 1], tops[1] - tops[0], 1) << "row " << i;
    }
    qApp->setStyleSheet(QString());
    ThemeSheet::setCurrent({});
}

// Each caption stands as far from its value as every other does, in either language: the widest
// caption is no closer to its value than the narrow ones.
TEST_F(ContactUsDialogTest, EveryCaptionStandsOneGapFromItsValue) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        AppConfig::instance->update([](AppConfig::Values& v) { v.Theme = 1; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        apifox::ContactUs info = contacts("https://www.zoqari.example/");
        info.qq = "800000001";
        ContactUsDialog dialog(info);
        dialog.show();
        QApplication::processEvents();
        // Where a label's or a button's text starts and ends, in the dialog.
        const auto textSpan = [&dialog](const QWidget* w, const QString& text, Qt::Alignment alignment) {
            const int advance = w->fontMetrics().horizontalAdvance(text);
            const QRect box(w->mapTo(&dialog, w->contentsRect().topLeft()), w->contentsRect().size());
            const QRect at =
                QStyle::alignedRect(Qt::LeftToRight, alignment, QSize(advance, box.height()), box);
            return std::pair<int, int>{at.left(), at.right()};
        };
        const std::pair<const char*, const char*> rows[] = {{"label", "btnWebSite"},
                                                            {"label_2", "lblQQGroup"},
                                                            {"label_3", "lblQQ"},
                                                            {"label_4", "lblEmail"}};
        std::vector<int> gaps;
        for (const auto& [captionName, valueName] : rows) {
            const auto* caption = dialog.findChild<QLabel*>(QLatin1String(captionName));
            const int captionEnd = textSpan(caption, caption->text(), caption->alignment()).second;
            int valueStart = 0;
            if (const auto* label =
                    qobject_cast<const QLabel*>(dialog.findChild<QWidget*>(QLatin1String(valueName)))) {
                valueStart = textSpan(label, label->text(), label->alignment()).first;
            } else {
                const auto* button = dialog.findChild<QPushButton*>(QLatin1String(valueName));
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const QRect room =
                    button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                valueStart = button->mapTo(&dialog, room.topLeft()).x();
            }
            gaps.push_back(valueStart - captionEnd);
        }
        for (std::size_t i = 0; i < gaps.size(); ++i) {
            EXPECT_GE(gaps[i], 8) << rows[i].first;
            EXPECT_NEAR(gaps[i], gaps.front(), 1) << rows[i].first;
        }
    }
    qApp->setStyleSheet(QString());
    ThemeSheet::setCurrent({});
}

// One rule for a dialog with one close button, here as in About: that button is the default (drawn
// as the primary one) and Enter presses it; the web site, a flat link, never takes that place.
TEST_F(ContactUsDialogTest, ItsCloseButtonIsTheDefaultAsAboutsIs) {
    RecordingOpener opener;
    ContactUsDialog contact(contacts("https://www.zoqari.example/"));
    AboutDialog about;
    for (QDialog* dialog : std::initializer_list<QDialog*>{&contact, &about}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        dialog->show();
        QApplication::processEvents();
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("btnClose"));
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(close->isDefault());
        for (const QPushButton* other : dialog->findChildren<QPushButton*>()) {
            if (other != close) {
                EXPECT_FALSE(other->isDefault()) << other->objectName().toStdString();
            }
        }
        QSignalSpy accepted(dialog, &QDialog::accepted);
        QTest::keyClick(dialog, Qt::Key_Return);
        EXPECT_EQ(accepted.count(), 1);
    }
    EXPECT_TRUE(opener.opened().empty());
}
