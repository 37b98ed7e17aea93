#include "Controls.h"
#include "TestContext.h"
#include "TestFolder.h"
#include "TestPostgres.h"
#include "app/MainWindow.h"
#include "data/folder/SettingsFile.h"
#include "matching/MatchSettings.h"
#include "platform/gui/Artwork.h"
#include "platform/gui/PictureBox.h"
#include "settings/SettingsWindow.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

namespace {

// The controls of Form_gestio that the tests drive, found by their names.
struct SettingsControls {
    explicit SettingsControls(const QWidget& window) : m_window(window) {}
    const QWidget& m_window;
    CONTROL(QPushButton, Command1);
    CONTROL(QPushButton, Command2);
    CONTROL(QPushButton, Command3);
    CONTROL(QPushButton, Command4);
    CONTROL(QPushButton, Command5);
    CONTROL(QPushButton, Command6);
    CONTROL(QPushButton, Command7);
    CONTROL(PictureBox, Image1);
    CONTROL(QLabel, Label1);
    CONTROL(QLabel, Label2);
    CONTROL(QLabel, Label3);
    CONTROL(QLabel, Label5);
    CONTROL(QLabel, Label6);
    CONTROL(QLabel, Label7);
    CONTROL(QLabel, Label9);
    CONTROL(QLabel, Label10);
    CONTROL(PictureBox, Picture1);
    CONTROL(QTabWidget, SSTab1);
    CONTROL(QLineEdit, Text1);
    CONTROL(QLineEdit, Text2);
    CONTROL(QLineEdit, Text3);
    CONTROL(QLineEdit, Text4);
    CONTROL(QLineEdit, Text5);
};

struct Office : WithFolder, TestContext {
    Office() : TestContext(folder.path()) {}
    QStringList applied;
    std::unique_ptr<SettingsWindow> window;

    void open() {
        window = std::make_unique<SettingsWindow>(context, [this](const QString& path) { applied << path; });
    }
    SettingsControls ui() const { return SettingsControls(*window); }
    QColor headingColour() const { return ui().Text1->palette().color(QPalette::Text); }
};

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Artwork::initialise(); }

    void theWindowAsItOpens() {
        Office office;
        const QString logo = office.folder.writePicture("logo.jpg", Qt::yellow);
        const QString background = office.folder.writePicture("sfondo.bmp", Qt::cyan);
        office.folder.write("dati.ini", "\"Immobiliare Rossi, Milano\"\r\nVia Roma 1\r\n" + logo.toUtf8() + "\r\n255\r\n");
        office.folder.write("daba.ini", "/dati/archivio/daba.mdb\r\n");
        office.folder.write("sfondo.ini", background.toUtf8() + "\r\n");
        office.open();
        const SettingsControls ui = office.ui();
        QCOMPARE(office.window->objectName(), QStringLiteral("Form_gestio"));
        QCOMPARE(office.window->windowTitle(), QStringLiteral("GESTIONE"));
        QCOMPARE(ui.SSTab1->currentIndex(), 0);
        QCOMPARE(ui.SSTab1->tabText(0), QStringLiteral("SCHEDA IMMOBILE"));
        QCOMPARE(ui.SSTab1->tabText(1), QStringLiteral("DATABASE"));
        QCOMPARE(ui.SSTab1->tabText(2), QStringLiteral("SFONDO DESKTOP"));

        QCOMPARE(ui.Text1->text(), QStringLiteral("Immobiliare Rossi, Milano"));
        QCOMPARE(office.headingColour(), QColor(Qt::red));
        QCOMPARE(ui.Label10->text(), QStringLiteral("255"));
        QVERIFY(ui.Label10->isHidden());
        QCOMPARE(ui.Text2->text(), QStringLiteral("Via Roma 1"));
        QCOMPARE(ui.Text3->text(), logo);
        QVERIFY(ui.Image1->image().pixelColor(30, 30) != QColor(Qt::yellow));  // the sample, not the logo
        QCOMPARE(ui.Text4->text(), QStringLiteral("/dati/archivio/daba.mdb"));
        QCOMPARE(ui.Label5->text(), QStringLiteral("/dati/archivio/"));
        QCOMPARE(ui.Text5->text(), background);
        QCOMPARE(ui.Picture1->image().pixelColor(1, 1), QColor(Qt::cyan));
        QVERIFY(ui.Label9->text().contains("Il risultato può essere diverso  a seconda"));
    }

    void missingFilesGiveEmptyFieldsAndABlackHeading() {
        Office office;
        office.open();
        QCOMPARE(office.ui().Text1->text(), QString());
        QCOMPARE(office.headingColour(), QColor(Qt::black));
        QCOMPARE(office.ui().Text4->text(), QString());
        QVERIFY(office.ui().Picture1->image().isNull());
        QVERIFY(office.dialogs.messages.isEmpty());
    }

    void olderFilesReadAsTheyAlwaysDid() {
        Office office;
        office.folder.write("dati.ini", "Rossi, Milano\r\npiede\r\n/logo.jpg\r\n255\r\n");
        office.open();
        QCOMPARE(office.ui().Text1->text(), QStringLiteral("Rossi"));
        QCOMPARE(office.ui().Text2->text(), QStringLiteral("Milano"));
        QCOMPARE(office.ui().Label10->text(), QStringLiteral("/logo.jpg"));
        QCOMPARE(office.headingColour(), QColor(0, 192, 0));  // not a number: the design green stays
    }

    void eachSalvaWritesItsOwnFileOnly() {
        Office office;
        office.folder.write("dati.ini", "Agenzia\r\npiede\r\n\r\n65280\r\n");
        office.folder.write("daba.ini", "/vecchio/daba.mdb\r\n");
        office.folder.write("sfondo.ini", "/sfondo.jpg\r\n");
        office.open();
        const SettingsControls ui = office.ui();

        ui.Command2->click();  // untouched: the same four values back
        QCOMPARE(office.folder.read("dati.ini"), QByteArray("Agenzia\r\npiede\r\n\r\n65280\r\n"));

        ui.Text4->setText("/nuovo/archivio.sqlite");
        ui.Command4->click();
        QCOMPARE(office.folder.read("daba.ini"), QByteArray("/nuovo/archivio.sqlite\r\n"));
        QCOMPARE(office.folder.read("dati.ini"), QByteArray("Agenzia\r\npiede\r\n\r\n65280\r\n"));
        QCOMPARE(office.folder.read("sfondo.ini"), QByteArray("/sfondo.jpg\r\n"));
        QCOMPARE(ui.Label5->text(), QStringLiteral("/vecchio/"));  // until the window opens again
        QVERIFY(office.dialogs.messages.isEmpty());
    }

    // A path written on Windows (copied from an old office's daba.ini) is saved as the
    // file it leads to here, and the window says which file that is.
    void aWindowsPathIsSavedAsTheFileFoundHere() {
        Office office;
        office.folder.write("DABA.MDB", "x");
        office.open();
        const SettingsControls ui = office.ui();
        ui.Text4->setText("C:\\Programmi\\Immobiliare\\daba.mdb");
        ui.Command4->click();
        const QString found = office.folder.file("DABA.MDB");
        QCOMPARE(office.folder.read("daba.ini"), found.toUtf8() + "\r\n");
        QCOMPARE(ui.Text4->text(), found);
        QCOMPARE(office.dialogs.messages,
                 QStringList{QStringLiteral("Il percorso scritto indica il database con il percorso di Windows "
                                            "«C:\\Programmi\\Immobiliare\\daba.mdb»: uso «%1», trovato nella "
                                            "cartella del programma.").arg(found)});
    }

    // The logo and the background typed as the old program wrote them on Windows are
    // found here as at the start: the file found is saved and shown, and said.
    void aWindowsPictureIsSavedAsTheFileFoundHere() {
        Office office;
        const QString logo = office.folder.writePicture("LOGO.JPG", Qt::red);
        const QString background = office.folder.writePicture("sfondo.bmp", Qt::blue);
        office.open();
        const SettingsControls ui = office.ui();
        ui.Text3->setText("C:\\Programmi\\Immobiliare\\logo.jpg");
        ui.Command2->click();
        QCOMPARE(ui.Text3->text(), logo);
        QCOMPARE(SettingsFile::read(office.folder.file("dati.ini"), 4).at(2), logo);
        ui.Text5->setText("C:\\Programmi\\Immobiliare\\Sfondo.BMP");
        ui.Command6->click();
        QCOMPARE(ui.Text5->text(), background);
        QCOMPARE(office.folder.read("sfondo.ini"), background.toUtf8() + "\r\n");
        QCOMPARE(office.applied, QStringList{background});
        QCOMPARE(ui.Picture1->image().pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(office.dialogs.messages,
                 (QStringList{QStringLiteral("Il percorso scritto indica il logo con il percorso di Windows "
                                             "«C:\\Programmi\\Immobiliare\\logo.jpg»: uso «%1», trovato nella "
                                             "cartella del programma.").arg(logo),
                              QStringLiteral("Il percorso scritto indica lo sfondo con il percorso di Windows "
                                             "«C:\\Programmi\\Immobiliare\\Sfondo.BMP»: uso «%1», trovato nella "
                                             "cartella del programma.").arg(background)}));
        // One found nowhere is saved as typed, and said so.
        office.dialogs.messages.clear();
        ui.Text3->setText("D:\\manca.jpg");
        ui.Command2->click();
        QCOMPARE(SettingsFile::read(office.folder.file("dati.ini"), 4).at(2), QStringLiteral("D:\\manca.jpg"));
        QCOMPARE(office.dialogs.messages.size(), 1);
        QVERIFY(office.dialogs.messages[0].contains(QStringLiteral("che qui non si trova")));
    }

    void aServersAddressIsSavedOnlyOnceTheServerTakesIt() {
        Office office;
        office.folder.write("daba.ini", "/vecchio/daba.mdb\r\n");
        office.open();
        const SettingsControls ui = office.ui();
        const auto expectRefused = [&](const QString& typed, const QString& says) {
            office.dialogs.messages.clear();
            ui.Text4->setText(typed);
            ui.Command4->click();
            QCOMPARE(office.dialogs.messages.size(), 1);
            QVERIFY2(office.dialogs.messages[0].contains(says) &&
                         office.dialogs.messages[0].endsWith("Il file daba.ini non è stato cambiato."),
                     qPrintable(office.dialogs.messages[0]));
            QCOMPARE(office.folder.read("daba.ini"), QByteArray("/vecchio/daba.mdb\r\n"));
            QCOMPARE(ui.Text4->text(), typed); // still there to correct
        };
        expectRefused("postgresql://velmora:segreta@127.0.0.1/archivio", ".pgpass");
        expectRefused("postgresql://127.0.0.1:99999/archivio", "la porta deve essere un numero");
        expectRefused("postgresql://velmora@server-che-non-esiste.invalid/archivio", "non si trova in rete");

        TestPostgres server;
        office.dialogs.messages.clear();
        ui.Text4->setText(QString(server.address()).replace("postgresql://", "postgres://"));
        ui.Command4->click();
        QCOMPARE(office.dialogs.messages.size(), 1);
        QVERIFY2(office.dialogs.messages[0].contains("risponde ed è pronto"), qPrintable(office.dialogs.messages[0]));
        QCOMPARE(office.folder.read("daba.ini"), server.address().toUtf8() + "\r\n");
        QCOMPARE(ui.Text4->text(), server.address());
        QSqlQuery tables("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", server.connection());
        QVERIFY(tables.next());
        QCOMPARE(tables.value(0).toInt(), 6); // the empty database was made ready

        // Reports and photos of a desk on a server live in its program folder.
        office.open();
        QCOMPARE(office.ui().Label5->text(), office.folder.path() + "/");
    }

    void theHeadingColourRoundTrip() {
        Office office;
        office.open();
        office.dialogs.colours.enqueue(std::nullopt);  // cancelled: nothing changes
        office.ui().Command7->click();
        QCOMPARE(office.ui().Label10->text(), QString());
        office.dialogs.colours.enqueue(128 + 256 * 64);
        office.ui().Command7->click();
        QCOMPARE(office.ui().Label10->text(), QStringLiteral("16512"));
        QCOMPARE(office.headingColour(), QColor(128, 64, 0));
        office.ui().Text1->setText("Rossi, Milano");
        office.ui().Command2->click();
        office.open();
        QCOMPARE(office.ui().Text1->text(), QStringLiteral("Rossi, Milano"));
        QCOMPARE(office.headingColour(), QColor(128, 64, 0));
    }

    void pickingFiles() {
        Office office;
        office.folder.write("sfondo.ini", office.folder.writePicture("prima.png", Qt::cyan).toUtf8() + "\r\n");
        office.open();
        const SettingsControls ui = office.ui();

        const QString logo = office.folder.writePicture("logo.bmp", Qt::yellow);
        office.dialogs.answers.enqueue(logo);
        ui.Command1->click();
        QCOMPARE(office.dialogs.questions.last(), SettingsWindow::pictureTitle);
        QCOMPARE(office.dialogs.lastFilter, QStringLiteral("Immagine Jpeg  (*.jpg)|*.jpg| Bitmap  (*.bmp)|*.bmp|"));
        QCOMPARE(ui.Text3->text(), logo);
        QCOMPARE(ui.Image1->image().pixelColor(1, 1), QColor(Qt::yellow));

        ui.Command1->click();  // cancelled: the field and the preview stay
        QCOMPARE(ui.Text3->text(), logo);
        QCOMPARE(ui.Image1->image().pixelColor(1, 1), QColor(Qt::yellow));

        office.dialogs.answers.enqueue("/altro/daba.mdb");
        ui.Command3->click();
        QCOMPARE(office.dialogs.lastFilter, QStringLiteral("Database (mdb)|*.mdb"));
        QCOMPARE(ui.Text4->text(), QStringLiteral("/altro/daba.mdb"));

        ui.Command5->click();  // cancelled
        QCOMPARE(ui.Picture1->image().pixelColor(1, 1), QColor(Qt::cyan));
        const QString background = office.folder.writePicture("dopo.jpg", Qt::magenta);
        office.dialogs.answers.enqueue(background);
        ui.Command5->click();
        QCOMPARE(office.dialogs.questions.last(), QStringLiteral("CARICA UN LOGO"));
        QVERIFY(ui.Picture1->image().pixelColor(5, 5).red() > 200);
        QVERIFY(office.applied.isEmpty());  // nothing applied before "SALVA"
        ui.Command6->click();
        QCOMPARE(office.applied, QStringList{background});
        QCOMPARE(office.folder.read("sfondo.ini"), background.toUtf8() + "\r\n");
    }

    void theBackgroundReachesTheFrame() {
        Office office;
        MainWindow frame(office.context);
        SettingsWindow window(office.context, [&frame](const QString& path) { frame.applyBackgroundPath(path); });
        office.dialogs.answers.enqueue(office.folder.writePicture("nuovo.bmp", Qt::darkGreen));
        SettingsControls(window).Command5->click();
        SettingsControls(window).Command6->click();
        QCOMPARE(frame.backgroundPicture().pixelColor(1, 1), QColor(Qt::darkGreen));
    }

    void aPictureThatCannotBeLoadedIsTold() {
        Office office;
        office.open();
        const SettingsControls ui = office.ui();
        const QString notAPicture = office.folder.write("listino.jpg", "prezzi 2026\n");

        office.dialogs.answers.enqueue(notAPicture);
        ui.Command1->click(); // the logo
        QCOMPARE(ui.Text3->text(), notAPicture);
        QVERIFY(ui.Image1->image().isNull());
        QCOMPARE(office.dialogs.messages.size(), 1);
        QVERIFY2(office.dialogs.messages[0].contains(notAPicture) &&
                     office.dialogs.messages[0].contains("non è un'immagine"),
                 qPrintable(office.dialogs.messages[0]));

        office.dialogs.answers.enqueue(notAPicture);
        ui.Command5->click(); // the background
        QCOMPARE(office.dialogs.messages.size(), 2);
        QVERIFY(office.dialogs.messages[1].contains(notAPicture));

        // Saved all the same, as typed, and said: the frame keeps its picture.
        const QString missing = office.folder.file("sfondo-cancellato.jpg");
        ui.Text5->setText(missing);
        ui.Command6->click();
        QCOMPARE(office.folder.read("sfondo.ini"), missing.toUtf8() + "\r\n");
        QCOMPARE(office.dialogs.messages.size(), 3);
        QVERIFY2(office.dialogs.messages[2].contains(missing) && office.dialogs.messages[2].contains("non esiste") &&
                     office.dialogs.messages[2].contains("lo sfondo resta quello di prima"),
                 qPrintable(office.dialogs.messages[2]));

        // A picture that loads says nothing; an empty path names none and says nothing either.
        office.dialogs.answers.enqueue(office.folder.writePicture("buono.bmp", Qt::red));
        ui.Command5->click();
        ui.Command6->click();
        ui.Text5->clear();
        ui.Command6->click();
        QCOMPARE(office.dialogs.messages.size(), 3);
    }

    void aFolderInPlaceOfASettingsFileIsNamedAsSuch() {
        Office office;
        office.open();
        QVERIFY(QDir().mkpath(office.folder.file("dati.ini")));
        office.ui().Command2->click();
        QCOMPARE(office.dialogs.messages.size(), 1);
        QVERIFY2(office.dialogs.messages[0].contains("c'è una cartella") &&
                     !office.dialogs.messages[0].contains("pieno"),
                 qPrintable(office.dialogs.messages[0]));
    }

    void aSettingsFileThatCannotBeWrittenSaysWhy() {
        Office office;
        office.context.programFolder = office.folder.file("non-esiste");
        office.open();
        office.ui().Command2->click();
        office.ui().Command4->click();
        office.ui().Command6->click();
        QCOMPARE(office.dialogs.messages.size(), 3);
        for (const QString& message : office.dialogs.messages)
            QVERIFY2(message.startsWith("Impossibile salvare il file"), qPrintable(message));
        QVERIFY(office.applied.isEmpty());
    }

    // The fourth tab edits incroci.ini; the three files of the other tabs stay as they are.
    void theMatchingTab() {
        Office office;
        office.folder.write("dati.ini", "Titolo\r\n");
        office.open();
        QTabWidget* tabs = office.ui().SSTab1;
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(3), QStringLiteral("INCROCI"));
        auto* page = tabs->widget(3);
        const auto box = [page](const char* name) { return page->findChild<QLineEdit*>(QLatin1String(name)); };
        // With no file the defaults show, in the regional form.
        QCOMPARE(box("Text6")->text(), QStringLiteral("10"));
        QCOMPARE(box("Text7")->text(), QStringLiteral("25"));
        QCOMPARE(box("Text8")->text(), QStringLiteral("5"));
        QCOMPARE(box("Text9")->text(), QStringLiteral("20"));
        QCOMPARE(box("Text10")->text(), QStringLiteral("60"));

        box("Text6")->setText(QStringLiteral("12,5"));
        box("Text10")->setText(QStringLiteral("70"));
        page->findChild<QPushButton*>(QStringLiteral("Command8"))->click();
        QCOMPARE(office.dialogs.messages, QStringList());
        QCOMPARE(office.folder.read("incroci.ini"), QByteArray("12.5\r\n25\r\n5\r\n20\r\n70\r\n"));
        QCOMPARE(office.folder.read("dati.ini"), QByteArray("Titolo\r\n"));
        const MatchTolerances stored = MatchSettings(office.folder.path()).read();
        QCOMPARE(stored.surfaceBand, 12.5);
        QCOMPARE(stored.minimumScore, 70);

        // A word, a minimum past 100, a tolerance under its band: refused, nothing written,
        // what was typed stays.
        const QByteArray before = office.folder.read("incroci.ini");
        const QList<std::pair<const char*, QString>> refused = {
            {"Text9", QStringLiteral("venti")}, {"Text10", QStringLiteral("101")}, {"Text7", QStringLiteral("3")}};
        for (const auto& [name, typed] : refused) {
            const QString was = box(name)->text();
            box(name)->setText(typed);
            office.dialogs.messages.clear();
            page->findChild<QPushButton*>(QStringLiteral("Command8"))->click();
            QCOMPARE(office.dialogs.messages.size(), 1);
            QCOMPARE(box(name)->text(), typed);
            QCOMPARE(office.folder.read("incroci.ini"), before);
            box(name)->setText(was);
        }
        QCOMPARE(office.dialogs.messages.first(),
                 QStringLiteral("La tolleranza non può essere minore della fascia a punteggio pieno. "
                                "Il file incroci.ini non è stato cambiato."));

        // Opened again, the tab shows what was saved.
        office.open();
        QCOMPARE(office.ui().SSTab1->widget(3)->findChild<QLineEdit*>(QStringLiteral("Text6"))->text(),
                 QStringLiteral("12,5"));
    }

    // A file edited by hand: short, out of range, or in another encoding, it never breaks the matching.
    void aMatchingFileOutOfShape() {
        Office office;
        const MatchSettings settings(office.folder.path());
        office.folder.write("incroci.ini", "8\r\n");
        QCOMPARE(settings.read().surfaceBand, 8.0);
        QCOMPARE(settings.read().priceTolerance, MatchTolerances{}.priceTolerance);
        office.folder.write("incroci.ini", "30\r\n20\r\n5\r\n20\r\n60\r\n");  // tolerance under the band
        QCOMPARE(settings.read().surfaceBand, MatchTolerances{}.surfaceBand);
        office.folder.write("incroci.ini", "nan\r\n\xff\xfe\r\n-5\r\n1e400\r\n");
        const MatchTolerances read = settings.read();
        QCOMPARE(read.surfaceBand, MatchTolerances{}.surfaceBand);
        QCOMPARE(read.minimumScore, MatchTolerances{}.minimumScore);
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
