#include "FileSizeLimit.h"
#include "TestFolder.h"
#include "data/folder/ProgramSettings.h"
#include "data/folder/SettingsFile.h"
#include "data/vocabulary/DatabaseLocation.h"

#include <QTest>

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void databaseValuesNameAFileOrAServer_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("name");
        QTest::newRow("a file") << "/home/ufficio/daba.mdb" << false << "" << "" << 0 << "";
        QTest::newRow("a Windows file") << "C:\\UFFICIO\\daba.mdb" << false << "" << "" << 0 << "";
        QTest::newRow("a file named like a server") << "postgresql.mdb" << false << "" << "" << 0 << "";
        QTest::newRow("full") << "postgresql://anna@ufficio.local:5433/velmora" << true << "anna" << "ufficio.local"
                              << 5433 << "velmora";
        QTest::newRow("no user, no port") << "postgresql://server/daba" << true << "" << "server" << 5432 << "daba";
        QTest::newRow("short scheme, upper case") << "POSTGRES://10.0.0.2/daba" << true << "" << "10.0.0.2" << 5432
                                                  << "daba";
        QTest::newRow("IPv6") << "postgresql://[::1]:6000/daba" << true << "" << "::1" << 6000 << "daba";
    }

    void databaseValuesNameAFileOrAServer() {
        QFETCH(QString, value);
        QFETCH(bool, server);
        DatabaseLocation location;
        QVERIFY(DatabaseLocation::parse(value, location).ok());
        QCOMPARE(location.isPostgres(), server);
        if (!server) {
            QCOMPARE(location.file(), value);
            return;
        }
        QTEST(location.user(), "user");
        QTEST(location.host(), "host");
        QTEST(location.port(), "port");
        QTEST(location.databaseName(), "name");
        DatabaseLocation again;
        QVERIFY(DatabaseLocation::parse(location.text(), again).ok());
        QCOMPARE(again.text(), location.text());
    }

    void malformedServerAddressesAreRefusedInItalian_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("said");
        QTest::newRow("a password") << "postgresql://anna:segreta@server/daba" << "password";
        QTest::newRow("no database") << "postgresql://server" << "nome del database";
        QTest::newRow("empty database") << "postgresql://server/" << "nome del database";
        QTest::newRow("no server") << "postgresql:///daba" << "server";
        QTest::newRow("one slash") << "postgresql:/daba" << "due barre";
        QTest::newRow("bad port") << "postgresql://server:99999/daba" << "porta";
        QTest::newRow("port not a number") << "postgresql://server:cinque/daba" << "porta";
        QTest::newRow("empty port") << "postgresql://server:/daba" << "porta";
        QTest::newRow("options") << "postgresql://server/daba?sslmode=disable" << "caratteri";
        QTest::newRow("a name the server would cut short")
            << "postgresql://server/" + QString(60, 'a') + "àà" << "più lungo di 63";
        QTest::newRow("a long user") << "postgresql://" + QString(64, 'u') + "@server/daba" << "più lungo di 63";
        QTest::newRow("a 30 kB server") << "postgresql://" + QString(30000, 's') + "/daba" << "più lungo di 253";
        // libpq's key=value form would otherwise name a file, and show the password with it.
        QTest::newRow("key=value with a password")
            << "host=127.0.0.1 dbname=x user=v password=segreta" << "password non va scritta";
        QTest::newRow("key=value, quoted") << " dbname = 'ufficio' host=server" << "host=… dbname=…";
    }

    void malformedServerAddressesAreRefusedInItalian() {
        QFETCH(QString, value);
        QFETCH(QString, said);
        DatabaseLocation location;
        const Result result = DatabaseLocation::parse(value, location);
        QVERIFY(!result.ok());
        QVERIFY2(result.message().contains(said), qPrintable(result.message()));
        QVERIFY(!result.message().contains("segreta"));
    }

    void valuesReadBackExactlyAsWritten_data() {
        QTest::addColumn<QStringList>("values");
        QTest::newRow("plain") << QStringList{"Immobiliare Rossi", "Via Roma 1", "/home/ufficio/logo.jpg", "255"};
        QTest::newRow("comma") << QStringList{"Rossi Immobiliare, Milano", "tel. 02 123, fax 02 456", "", "0"};
        QTest::newRow("leading and trailing blanks") << QStringList{"   centrato   ", "\tcon tab", " ", "x "};
        QTest::newRow("quotes") << QStringList{"\"Casa\" Rossi", "Casa \"Bella\"", "\"a, b\" e \"c\"", "\""};
        QTest::newRow("empty values") << QStringList{"", "", "", ""};
        QTest::newRow("accents and euro") << QStringList{"Agenzia Città", "€ 1.500 al mese", "/foto/perché.jpg", ""};
        QTest::newRow("a first value that begins with U+FEFF")
            << QStringList{QString(QChar(0xFEFF)) + "Rossi", QString(QChar(0xFEFF)) + "Via", "", ""};
    }

    void valuesReadBackExactlyAsWritten() {
        QFETCH(QStringList, values);
        TestFolder folder;
        const QString path = folder.file(QStringLiteral("dati.ini"));
        QVERIFY(SettingsFile::write(path, values).ok());

        const SettingsFile::Values read = SettingsFile::read(path, values.size());
        QVERIFY(read.found);
        QCOMPARE(read.values, values);
    }

    void writtenFilesAreUtf8LinesEndedByCrLf() {
        TestFolder folder;
        const QString path = folder.file(QStringLiteral("dati.ini"));
        QVERIFY(SettingsFile::write(path, {"Città", "", "a, b"}).ok());
        QCOMPARE(folder.read(QStringLiteral("dati.ini")), QByteArray("Citt\xc3\xa0\r\n\r\n\"a, b\"\r\n"));
    }

    void onlyAByteOrderMarkAtTheStartIsOne() {
        QCOMPARE(SettingsFile::parse(SettingsFile::decode("\xEF\xBB\xBFRossi\r\n"), 1), QStringList{"Rossi"});
        QCOMPARE(SettingsFile::parse(SettingsFile::decode("\xEF\xBB\xBF\xEF\xBB\xBFRossi\r\n"), 1),
                 QStringList{QString(QChar(0xFEFF)) + "Rossi"});
        // An older file in Windows-1252 behind a mark: the mark goes, the text stays.
        QCOMPARE(SettingsFile::parse(SettingsFile::decode("\xEF\xBB\xBF"
                                                          "Citt\xE0\r\n"),
                                     1),
                 QStringList{"Città"});
    }

    void lineBreaksInsideAValueDoNotShiftLaterValues() {
        TestFolder folder;
        const QString path = folder.file(QStringLiteral("dati.ini"));
        QVERIFY(SettingsFile::write(path, {"riga uno\r\nriga due", "piede"}).ok());
        QCOMPARE(SettingsFile::read(path, 2).values, (QStringList{"riga uno riga due", "piede"}));
    }

    void olderFilesReadByTheOldRules_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("unquoted comma splits the line")
            << QByteArray("Rossi Immobiliare, Milano\r\nVia Roma 1\r\nC:\\logo.jpg\r\n255\r\n")
            << QStringList{"Rossi Immobiliare", "Milano", "Via Roma 1", "C:\\logo.jpg"};
        QTest::newRow("quoted value keeps its comma")
            << QByteArray("\"Rossi, Milano\"\r\npiede\r\n") << QStringList{"Rossi, Milano", "piede"};
        QTest::newRow("text after a closing quote is dropped")
            << QByteArray("\"Rossi\" Milano\r\npiede\r\n") << QStringList{"Rossi", "piede"};
        QTest::newRow("leading blanks skipped") << QByteArray("   titolo\r\n  piede\r\n")
                                                << QStringList{"titolo", "piede"};
        QTest::newRow("bare line feeds") << QByteArray("uno\ndue\n") << QStringList{"uno", "due"};
        QTest::newRow("empty line is an empty value") << QByteArray("\r\nsecondo\r\n") << QStringList{"", "secondo"};
        QTest::newRow("unclosed quote stops at the line end")
            << QByteArray("\"aperto, mai chiuso\r\nsecondo\r\n") << QStringList{"aperto, mai chiuso", "secondo"};
        QTest::newRow("windows-1252 with euro and accents")
            << QByteArray("\x80 1.000 caff\xe8\r\nperch\xe9 \x93s\xec\x94\r\n")
            << QStringList{QStringLiteral("€ 1.000 caffè"), QStringLiteral("perché “sì”")};
        QTest::newRow("utf-8 with byte order mark")
            << QByteArray("\xef\xbb\xbf\xe2\x82\xac uno\r\n") << QStringList{QStringLiteral("€ uno")};
    }

    void olderFilesReadByTheOldRules() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        TestFolder folder;
        const QString path = folder.write(QStringLiteral("vecchio.ini"), bytes);
        QCOMPARE(SettingsFile::read(path, expected.size()).values, expected);
    }

    void shortAndMissingFilesGiveEmptyValues() {
        TestFolder folder;
        const SettingsFile::Values missing = SettingsFile::read(folder.file(QStringLiteral("manca.ini")), 4);
        QVERIFY(!missing.found);
        QCOMPARE(missing.at(0), QString());

        const QString path = folder.write(QStringLiteral("corto.ini"), "titolo\r\n");
        const SettingsFile::Values shortFile = SettingsFile::read(path, 4);
        QVERIFY(shortFile.found);
        QVERIFY(shortFile.has(0));
        QVERIFY(!shortFile.has(1));
        QCOMPARE(shortFile.at(3), QString());

        const SheetSettings sheet = ProgramSettings(folder.path()).sheet();
        QCOMPARE(sheet.heading, QString());
        QCOMPARE(sheet.headingColour, 0);  // nothing read counts as black
    }

    void aHeadingWithACommaNoLongerShiftsTheSheet() {
        TestFolder folder;
        const ProgramSettings settings(folder.path());
        QVERIFY(settings.saveSheet("Rossi Immobiliare, Milano", "Via Roma 1", "/logo.jpg", "255").ok());
        const SheetSettings sheet = settings.sheet();
        QCOMPARE(sheet.heading, QStringLiteral("Rossi Immobiliare, Milano"));
        QCOMPARE(sheet.footer, QStringLiteral("Via Roma 1"));
        QCOMPARE(sheet.logoPath, QStringLiteral("/logo.jpg"));
        QCOMPARE(sheet.headingColour, 255);
    }

    void anOlderSheetWithACommaShiftsAsItAlwaysDid() {
        TestFolder folder;
        folder.write(QStringLiteral("dati.ini"), "Rossi Immobiliare, Milano\r\nVia Roma 1\r\n/logo.jpg\r\n255\r\n");
        const SheetSettings sheet = ProgramSettings(folder.path()).sheet();
        QCOMPARE(sheet.heading, QStringLiteral("Rossi Immobiliare"));
        QCOMPARE(sheet.footer, QStringLiteral("Milano"));
        QCOMPARE(sheet.logoPath, QStringLiteral("Via Roma 1"));
        QVERIFY(!sheet.headingColour);  // "/logo.jpg" is no colour: the sheet keeps its own
    }

    void colours_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");  // -1: not a colour
        QTest::newRow("empty is black") << "" << 0;
        QTest::newRow("green") << "49152" << 49152;
        QTest::newRow("blanks around") << " 255 " << 255;
        QTest::newRow("a path") << "/logo.jpg" << -1;
        QTest::newRow("a fraction") << "12.5" << -1;
    }

    void colours() {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        const std::optional<int> colour = ProgramSettings::parseColour(stored);
        if (expected < 0)
            QVERIFY(!colour);
        else
            QCOMPARE(colour, expected);
    }

    void databaseFolderIsTheFolderOfThePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("default name") << "/home/ufficio/velmora/daba.mdb" << "/home/ufficio/velmora/";
        QTest::newRow("longer name") << "/dati/archivio-agenzia.sqlite" << "/dati/";
        QTest::newRow("short name") << "/dati/db" << "/dati/";
        QTest::newRow("root") << "/a.mdb" << "/";
        QTest::newRow("bare name") << "daba.mdb" << "";
        QTest::newRow("empty") << "" << "";
    }

    void databaseFolderIsTheFolderOfThePath() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(ProgramSettings::databaseFolder(path), folder);
    }

    void savingOneFileLeavesTheOthersAlone() {
        TestFolder folder;
        const ProgramSettings settings(folder.path());
        folder.write(QStringLiteral("dati.ini"), "titolo\r\npiede\r\n\r\n0\r\n");
        folder.write(QStringLiteral("sfondo.ini"), "/sfondo.jpg\r\n");

        QVERIFY(settings.saveDatabasePath(QStringLiteral("/dati/daba.mdb")).ok());
        QCOMPARE(settings.databasePath(), QStringLiteral("/dati/daba.mdb"));
        QCOMPARE(folder.read(QStringLiteral("dati.ini")), QByteArray("titolo\r\npiede\r\n\r\n0\r\n"));
        QCOMPARE(settings.backgroundPath(), QStringLiteral("/sfondo.jpg"));
    }

    void aFailedWriteKeepsTheOldFile() {
        TestFolder folder;
        const QByteArray old("Immobiliare Rossi\r\nVia Roma 1\r\n/logo.jpg\r\n255\r\n");
        const QString path = folder.write(QStringLiteral("dati.ini"), old);

        // Nowhere to write: the folder does not exist.
        const Result noFolder = SettingsFile::write(folder.file(QStringLiteral("manca/dati.ini")), {"x"});
        QVERIFY(!noFolder.ok());
        QVERIFY2(noFolder.message().startsWith(QStringLiteral("Impossibile salvare il file")),
                 qPrintable(noFolder.message()));

        // The disk fills up halfway through the write.
        Result full = Result::success();
        {
            const FileSizeLimit diskFull(1024);
            QVERIFY(diskFull.active());
            full = SettingsFile::write(path, {QString(4096, QLatin1Char('x')), "piede", "", "0"});
        }

        QVERIFY(!full.ok());
        QVERIFY2(full.message().contains(QStringLiteral("dati.ini")), qPrintable(full.message()));
        QCOMPARE(folder.read(QStringLiteral("dati.ini")), old);
    }
};

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
