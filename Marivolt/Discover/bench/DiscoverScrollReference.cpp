// discover-scroll-reference: the widgets doing the Discover page's scrolling job, for
// scripts/measure-discover-page to scroll beside the application in the same run.
//
//   discover-scroll-reference LAYOUT.json
//
// LAYOUT names the window's size, the sidebar's width, the hero's height and picture, the wheel's
// distance per notch, and the shelves (a title, the card size and the cards' thumbnail files, at
// the page's sizes). The window is a sidebar column beside a QScrollArea holding a hero band and,
// per shelf, a title over a horizontal QScrollArea of its cards; a card draws its decoded
// thumbnail scaled into a rounded rectangle on every paint, as the page's cards do. One wheel
// notch scrolls the page by the layout's distance. The window is titled "Discover reference" and
// sits at the screen's origin; the script measures it from outside as it measures the application.

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

struct Geometry {
    int cardWidth = 264;
    int cardHeight = 165;
    int spacing = 20;
    int margin = 30;
};

class Card : public QWidget {
public:
    Card(QImage image, const Geometry& geometry) : image_(std::move(image)), geometry_(geometry) {
        setFixedSize(geometry.cardWidth, geometry.cardHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF frame(0, 0, geometry_.cardWidth, geometry_.cardHeight);
        QPainterPath rounded;
        rounded.addRoundedRect(frame, 12, 12);
        painter.save();
        painter.setClipPath(rounded);
        if (image_.isNull())
            painter.fillRect(frame, QColor(60, 60, 70));
        else
            painter.drawImage(frame, image_); // scaled into the card on every paint, as the page draws it
        painter.restore();
    }

private:
    QImage image_;
    Geometry geometry_;
};

QImage decoded(const QString& path) {
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: discover-scroll-reference LAYOUT.json\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "discover-scroll-reference: cannot read %s\n", argv[1]);
        return 1;
    }
    const QJsonObject layout = QJsonDocument::fromJson(file.readAll()).object();
    const int notch = layout.value("notchPoints").toInt(40);
    // One line a notch, the line the page's own distance, so both move equally far.
    QApplication::setWheelScrollLines(1);

    QWidget window;
    window.setWindowTitle("Discover reference");
    window.setStyleSheet("background: rgb(24, 24, 28); color: rgb(235, 235, 240);");
    auto* columns = new QHBoxLayout(&window);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto* sidebar = new QWidget;
    sidebar->setFixedWidth(layout.value("sidebarWidth").toInt(200));
    sidebar->setStyleSheet("background: rgb(40, 40, 46);");
    columns->addWidget(sidebar);

    auto* page = new QScrollArea;
    page->setFrameShape(QFrame::NoFrame);
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->verticalScrollBar()->setSingleStep(notch);
    columns->addWidget(page);
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, layout.value("bottomMargin").toInt(80));
    rows->setSpacing(0);
    const int titleHeight = layout.value("titleHeight").toInt(62);
    const int shelfGap = layout.value("shelfGap").toInt(27);

    auto* hero = new QLabel;
    hero->setFixedHeight(layout.value("heroHeight").toInt(560));
    hero->setScaledContents(true);
    hero->setPixmap(QPixmap::fromImage(decoded(layout.value("heroImage").toString())));
    rows->addWidget(hero);

    for (const QJsonValue& shelfValue : layout.value("shelves").toArray()) {
        const QJsonObject shelf = shelfValue.toObject();
        Geometry geometry;
        geometry.cardWidth = shelf.value("cardWidth").toInt(geometry.cardWidth);
        geometry.cardHeight = shelf.value("cardHeight").toInt(geometry.cardHeight);
        geometry.spacing = shelf.value("spacing").toInt(geometry.spacing);
        auto* title = new QLabel(shelf.value("title").toString());
        QFont font = title->font();
        font.setPointSize(20);
        font.setBold(true);
        title->setFont(font);
        title->setContentsMargins(geometry.margin, 0, geometry.margin, 0);
        title->setFixedHeight(titleHeight);
        rows->addWidget(title);

        auto* row = new QScrollArea;
        row->setFrameShape(QFrame::NoFrame);
        row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        row->setFixedHeight(geometry.cardHeight);
        auto* cards = new QWidget;
        auto* line = new QHBoxLayout(cards);
        line->setContentsMargins(geometry.margin, 0, geometry.margin, 0);
        line->setSpacing(geometry.spacing);
        for (const QJsonValue& cardValue : shelf.value("cards").toArray()) {
            const QJsonObject card = cardValue.toObject();
            line->addWidget(new Card(decoded(card.value("thumbnail").toString()), geometry));
        }
        line->addStretch(1);
        row->setWidget(cards);
        rows->addWidget(row);
        rows->addSpacing(shelfGap);
    }
    rows->addStretch(1);
    page->setWidget(content);

    window.setGeometry(0, 0, layout.value("width").toInt(2560), layout.value("height").toInt(1440));
    window.show();
    std::printf("discover-scroll-reference: %d shelves shown\n", int(layout.value("shelves").toArray().size()));
    std::fflush(stdout);
    return application.exec();
}
