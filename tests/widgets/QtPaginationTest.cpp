#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "widgets/QtPagination.h"

namespace {

QString labels(const QtPagination& pager) {
    QStringList out;
    for (QToolButton* b : pager.pageButtons()) out << b->text();
    return out.join(QLatin1Char(' '));
}

QString checkedLabel(const QtPagination& pager) {
    QStringList out;
    for (QToolButton* b : pager.pageButtons())
        if (b->isChecked()) out << b->text();
    return out.join(QLatin1Char(' '));
}

QList<int> bigSteps(const QtPagination& pager) {
    QList<int> out;
    for (QToolButton* b : pager.pageButtons()) out << b->property(QtPagination::kBigStepProperty).toInt();
    return out;
}

void setUp(QtPagination& pager, int total, int pageSize, int current) {
    pager.setPageSize(pageSize);
    pager.setTotal(total);
    pager.setCurrent(current);
    pager.refresh();
}

QToolButton* buttonLabelled(const QtPagination& pager, const QString& text, int nth = 0) {
    for (QToolButton* b : pager.pageButtons())
        if (b->text() == text && nth-- == 0) return b;
    return nullptr;
}

}  // namespace

TEST(QtPagination, LayoutFollowsPagesAndCurrentPage) {
    struct Case {
        int total, pageSize, current;
        const char* labels;
        bool prevOn, nextOn;
    };
    const Case cases[] = {
        {85, 40, 1, "1 2 3", false, true},  // all pages fit
        {85, 40, 3, "1 2 3", true, false},
        {7, 1, 4, "1 2 3 4 5 6 7", true, true},
        {200, 10, 1, "1 2 3 4 5 6 ... 20", false, true},  // near the start
        {200, 10, 4, "1 2 3 4 5 6 ... 20", true, true},
        {200, 10, 5, "1 ... 3 4 5 6 7 ... 20", true, true},  // middle
        {200, 10, 6, "1 ... 4 5 6 7 8 ... 20", true, true},
        {200, 10, 16, "1 ... 14 15 16 17 18 ... 20", true, true},
        {200, 10, 17, "1 ... 15 16 17 18 19 20", true, true},  // near the end
        {200, 10, 20, "1 ... 15 16 17 18 19 20", true, false},
        {0, 10, 1, "", false, false},
        {50, 0, 1, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << "/" << c.pageSize << " page " << c.current);
        QtPagination pager;
        setUp(pager, c.total, c.pageSize, c.current);
        EXPECT_EQ(labels(pager), QString::fromLatin1(c.labels));
        EXPECT_EQ(checkedLabel(pager), c.total && c.pageSize ? QString::number(c.current) : QString());
        EXPECT_EQ(pager.prevButton()->isEnabled(), c.prevOn);
        EXPECT_EQ(pager.nextButton()->isEnabled(), c.nextOn);
        EXPECT_TRUE(pager.prevButton()->isVisible());
        EXPECT_TRUE(pager.isVisible());
        const int e = pager.pageButtons().size();
        EXPECT_EQ(pager.sizeHint(), QSize(36 * e - 4, 32));
        for (QToolButton* b : pager.pageButtons()) EXPECT_EQ(b->size(), QSize(32, 32));
    }
}

TEST(QtPagination, RefreshReusesButtonsAndMarksTheJumps) {
    QtPagination pager;
    setUp(pager, 200, 10, 10);
    EXPECT_EQ(bigSteps(pager), (QList<int>{0, -1, 0, 0, 0, 0, 0, 1, 0}));
    const QList<QToolButton*> before = pager.pageButtons();
    pager.setCurrent(1);
    pager.refresh();
    EXPECT_EQ(bigSteps(pager), (QList<int>{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(pager.pageButtons(), before.mid(0, 8));
    pager.setCurrent(20);
    pager.refresh();
    EXPECT_EQ(bigSteps(pager), (QList<int>{0, -1, 0, 0, 0, 0, 0, 0}));
}

TEST(QtPagination, JumpButtonsMoveFivePagesAndStayInRange) {
    QtPagination pager;
    setUp(pager, 200, 10, 1);
    QSignalSpy current(&pager, &QtPagination::currentChanged);
    QSignalSpy changed(&pager, &QtPagination::changed);

    QTest::mouseClick(buttonLabelled(pager, QStringLiteral("...")), Qt::LeftButton);
    EXPECT_EQ(pager.current(), 6);
    EXPECT_EQ(labels(pager), QStringLiteral("1 ... 4 5 6 7 8 ... 20"));
    ASSERT_EQ(current.size(), 1);
    EXPECT_EQ(current.at(0).at(0).toInt(), 6);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 6);

    QTest::mouseClick(buttonLabelled(pager, QStringLiteral("..."), 0), Qt::LeftButton);  // left jump
    EXPECT_EQ(pager.current(), 1);
    setUp(pager, 200, 10, 18);
    QTest::mouseClick(buttonLabelled(pager, QStringLiteral("...")), Qt::LeftButton);
    EXPECT_EQ(pager.current(), 13);
    setUp(pager, 200, 10, 17);
    QTest::mouseClick(buttonLabelled(pager, QStringLiteral("..."), 0), Qt::LeftButton);
    EXPECT_EQ(pager.current(), 12);
    setUp(pager, 200, 10, 16);
    QTest::mouseClick(buttonLabelled(pager, QStringLiteral("..."), 1), Qt::LeftButton);  // right jump
    EXPECT_EQ(pager.current(), 20);
}

TEST(QtPagination, TheJumpButtonsReadArrowsOnlyUnderThePointer) {
    // The pointer moves as the window system moves it: into the window, where the widget under it
    // (a page button, not the pager) gets the move, the enter and the leave.
    QWidget window;
    auto* pager = new QtPagination(&window);
    setUp(*pager, 200, 10, 10);
    window.resize(pager->sizeHint() + QSize(40, 40));
    pager->move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QToolButton* left = buttonLabelled(*pager, QStringLiteral("..."), 0);
    QToolButton* right = buttonLabelled(*pager, QStringLiteral("..."), 1);
    ASSERT_TRUE(left && right);
    const auto moveOver = [&](QWidget* target) {
        QTest::mouseMove(window.windowHandle(), target->mapTo(&window, target->rect().center()));
        QApplication::processEvents();
    };
    struct Step {
        QWidget* over;
        const char* left;
        const char* right;
    };
    const Step steps[] = {
        {left, "<<", "..."},     {pager->prevButton(), "...", "..."},
        {right, "...", ">>"},    {left, "<<", "..."},
        {&window, "...", "..."},
    };
    for (const Step& step : steps) {
        moveOver(step.over);
        EXPECT_EQ(left->text(), QLatin1String(step.left)) << step.over->objectName().toStdString();
        EXPECT_EQ(right->text(), QLatin1String(step.right)) << step.over->objectName().toStdString();
    }
    moveOver(left);
    QTest::mouseClick(left, Qt::LeftButton);  // a jump still jumps whatever it reads
    EXPECT_EQ(pager->current(), 5);
}

TEST(QtPagination, ArrowsAndPageButtonsEmitInOrderEvenForTheSamePage) {
    QtPagination pager;
    setUp(pager, 30, 10, 1);
    QStringList log;
    QObject::connect(&pager, &QtPagination::currentChanged,
                     [&](int p) { log << QStringLiteral("current %1").arg(p); });
    QObject::connect(&pager, &QtPagination::prevClicked,
                     [&](int p) { log << QStringLiteral("prev %1").arg(p); });
    QObject::connect(&pager, &QtPagination::nextClicked,
                     [&](int p) { log << QStringLiteral("next %1").arg(p); });
    QObject::connect(&pager, &QtPagination::changed,
                     [&](int p) { log << QStringLiteral("changed %1").arg(p); });

    QTest::mouseClick(pager.nextButton(), Qt::LeftButton);
    QTest::mouseClick(pager.nextButton(), Qt::LeftButton);
    EXPECT_FALSE(pager.nextButton()->isEnabled());  // page 3 of 3
    QTest::mouseClick(pager.prevButton(), Qt::LeftButton);
    QTest::mouseClick(buttonLabelled(pager, QStringLiteral("2")), Qt::LeftButton);  // already checked
    EXPECT_EQ(log, (QStringList{"current 2", "next 2", "changed 2", "current 3", "next 3", "changed 3",
                                "current 2", "prev 2", "changed 2", "current 2", "changed 2"}));
    EXPECT_EQ(checkedLabel(pager), QStringLiteral("2"));
}

TEST(QtPagination, AButtonRemovedByItsOwnClickGoesAfterTheClick) {
    QtPagination pager;
    setUp(pager, 200, 10, 10);
    QPointer<QToolButton> last = pager.pageButtons().last();
    ASSERT_EQ(last->text(), QStringLiteral("20"));
    QSignalSpy changed(&pager, &QtPagination::changed);

    QTest::mouseClick(last.data(), Qt::LeftButton);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(labels(pager), QStringLiteral("1 ... 15 16 17 18 19 20"));
    ASSERT_TRUE(last);  // still alive: its click handling may go on after the handler returned
    EXPECT_FALSE(pager.pageButtons().contains(last.data()));
    EXPECT_TRUE(last->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(last);
}
