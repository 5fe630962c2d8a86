/*
 * Checks how a profile travels between ProcessingOptions and JSON: what is saved, what loading
 * puts back and what a bad or absent value does to a field. Most tests start from
 * defaultProcessingOptions, load JSON text with readProfileBytes and look at the options
 * afterwards, while the round trip goes through a file. Bytes that hold no JSON object are refused
 * as a whole and change nothing. A bad value inside a valid object does not make the load fail; it
 * is bounded or passed over for its own key.
 */
#include "processing/ProfileFile.h"
#include "processing/DefaultOptions.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

class ProfileFileTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void bytesThatAreNoProfile_data();
    void bytesThatAreNoProfile();
    void ratiosBoundedLikeTheWindow_data();
    void ratiosBoundedLikeTheWindow();
    void unknownCornersAndColoursKeepTheField();
    void partOfTheRunIsNotInAProfile();
    void cameraClockValuesOutOfReachKeepTheField_data();
    void cameraClockValuesOutOfReachKeepTheField();
};

void ProfileFileTest::roundTrip()
{
    ProcessingOptions saved = defaultProcessingOptions();
    saved.logoPath = QStringLiteral("/campo/logo con espacio.png");
    saved.fontPath = QStringLiteral("/campo/letra.ttf");
    saved.fontSizeRatio = 0.0125;
    saved.logoRatio = 0.11;
    saved.logoPosition = QStringLiteral("abajo-derecha");
    saved.dtPosition = QStringLiteral("arriba-izquierda");
    saved.coordsPosition = QStringLiteral("arriba-derecha");
    saved.orientationPosition = QStringLiteral("abajo-izquierda");
    saved.altitudePosition = QStringLiteral("arriba-derecha");
    saved.compassPosition = QStringLiteral("arriba-derecha");
    saved.compassRatio = 0.33;
    saved.compassStyle = 3;
    saved.compassArrowColor = QColor(0, 255, 0);
    saved.fontColor = QColor(0x12, 0x34, 0x56);
    saved.rotateCompass = true;
    saved.usePrefix = true;
    // Letters outside ASCII, so the text has to survive being encoded into the file and decoded
    // again.
    saved.prefix = QStringLiteral("ÑANDÚ_");
    saved.renamePhotos = false;
    saved.drawData = false;
    saved.drawOrientation = false;
    saved.drawTime = false;
    saved.addCompass = false;
    saved.bgText = false;
    saved.drawGeo = true;
    saved.drawAltitude = false;
    saved.cameraTimeZone = QStringLiteral("America/Santiago");
    // Minus 1 h 2 min 17 s (3600 + 120 + 17), so both the sign and the odd seconds have to
    // survive.
    saved.clockOffsetSeconds = -3737;
    saved.trackMaxGapSeconds = 120;
    saved.orientationFromTrack = true;
    saved.altitudeFromTerrainModel = true;
    saved.reprocessProcessed = true;
    saved.keepJpegQuality = false;
    saved.terrainModelPath = QStringLiteral("/mdt/valle.tif"); // a setting, not part of the look

    QTemporaryDir dir;
    const QString path = dir.filePath("perfil.json");
    QVERIFY(writeProfileFile(path, saved));
    ProcessingOptions loaded = defaultProcessingOptions();
    QString error;
    QVERIFY2(readProfileFile(path, loaded, &error), qPrintable(error));
    // Compares all the keys of the profile at once, but cannot see a field that profileToJson
    // leaves out, as that is absent on both sides.
    QCOMPARE(profileToJson(loaded), profileToJson(saved));
    // Guards that gap: it equals the 32 fields set above without terrainModelPath. Adding a key to
    // the profile or dropping one means changing this number and the list above.
    QCOMPARE(profileToJson(saved).size(), 32);
    QVERIFY(!loaded.keepJpegQuality);
    QVERIFY(loaded.altitudeFromTerrainModel);
    QVERIFY(loaded.reprocessProcessed);
    // Only a profile that asks for it stamps processed photos again, and
    // only one that says so recompresses every photo.
    QJsonObject without = profileToJson(saved);
    without.remove(QStringLiteral("reprocessProcessed"));
    without.remove(QStringLiteral("keepJpegQuality"));
    // At this point loaded still has reprocessProcessed true and keepJpegQuality false, so the
    // next two checks show that a missing key resets these fields instead of leaving them as they
    // were.
    applyProfile(without, loaded);
    QVERIFY(!loaded.reprocessProcessed);
    QVERIFY(loaded.keepJpegQuality);
    // The path was set in saved but never reached the file, so loaded keeps the empty default.
    QVERIFY(loaded.terrainModelPath.isEmpty());
    QCOMPARE(loaded.cameraTimeZone, saved.cameraTimeZone);
    QCOMPARE(loaded.clockOffsetSeconds, qint64(-3737));
    QCOMPARE(loaded.fontColor, saved.fontColor);
    QCOMPARE(loaded.prefix, saved.prefix);
}

void ProfileFileTest::bytesThatAreNoProfile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The object inside would be a valid profile; it is refused because the outermost value is an
    // array.
    QTest::newRow("array") << QByteArray(R"([{"drawData": false}])");
    QTest::newRow("cut") << QByteArray(R"({"drawData": false, "compassStyle": )");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("number") << QByteArray("12");
    // The length is given because the literal holds a zero byte, where a constructor without it
    // would stop after two bytes.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00{", 4);
}

void ProfileFileTest::bytesThatAreNoProfile()
{
    QFETCH(QByteArray, bytes);
    ProcessingOptions options = defaultProcessingOptions();
    // The "array" and "cut" rows carry drawData false, so a profile applied in part before being
    // refused would show here. The comparison below also relies on true being the default.
    options.drawData = true;
    QString error;
    QVERIFY(!readProfileBytes(bytes, options, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(profileToJson(options), profileToJson(defaultProcessingOptions()));

    QVERIFY(!readProfileFile(QTemporaryDir().filePath("no-existe.json"), options, &error));
    // The error still held text from the first refusal, so checking that it is not empty would
    // prove nothing; it has to name the file.
    QVERIFY(error.contains("no-existe.json"));
}

void ProfileFileTest::ratiosBoundedLikeTheWindow_data()
{
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<double>("logo");
    QTest::addColumn<double>("compass");
    QTest::newRow("within") << QByteArray(R"({"fontSizeRatio":0.05,"logoRatio":0.1,"compassRatio":0.3})")
                            << 0.05 << 0.1 << 0.3;
    // Font size keeps four decimals, 0.03456 becoming 0.0346; logo and compass keep two, 0.123
    // becoming 0.12 and 0.456 becoming 0.46.
    QTest::newRow("rounded") << QByteArray(
                                    R"({"fontSizeRatio":0.03456,"logoRatio":0.123,"compassRatio":0.456})")
                             << 0.0346 << 0.12 << 0.46;
    // This row and the next give the limits: 0.001 to 0.2 for the font, 0.01 to 0.3 for the logo
    // and 0.05 to 0.5 for the compass. The 1e300 has to end at 0.3 like any other value too large.
    QTest::newRow("above") << QByteArray(R"({"fontSizeRatio":5,"logoRatio":1e300,"compassRatio":0.9})") << 0.2
                           << 0.3 << 0.5;
    QTest::newRow("below") << QByteArray(R"({"fontSizeRatio":-1,"logoRatio":0,"compassRatio":0.0001})")
                           << 0.001 << 0.01 << 0.05;
}

void ProfileFileTest::ratiosBoundedLikeTheWindow()
{
    QFETCH(QByteArray, profile);
    QFETCH(double, fontSize);
    QFETCH(double, logo);
    QFETCH(double, compass);
    ProcessingOptions options = defaultProcessingOptions();
    QVERIFY(readProfileBytes(profile, options));
    // QCOMPARE allows doubles a tiny relative difference, so a rounded value need not match the
    // literal to the last bit.
    QCOMPARE(options.fontSizeRatio, fontSize);
    QCOMPARE(options.logoRatio, logo);
    QCOMPARE(options.compassRatio, compass);
}

void ProfileFileTest::unknownCornersAndColoursKeepTheField()
{
    ProcessingOptions options = defaultProcessingOptions();
    // Hardly a value here is usable, yet the load has to succeed: one bad key must not cost the
    // user the rest of the profile.
    QVERIFY(readProfileBytes(R"({"dtPosition":"centro","coordsPosition":"Abajo-Derecha","logoPosition":3,
                                 "fontColor":"no-es-un-color","compassArrowColor":"tampoco",
                                 "compassStyle":9,"prefix":false,"usePrefix":1})",
                             options));
    QCOMPARE(options.dtPosition, QStringLiteral("abajo-derecha"));
    QCOMPARE(options.coordsPosition, QStringLiteral("abajo-derecha"));
    QCOMPARE(options.logoPosition, QStringLiteral("arriba-izquierda"));
    QCOMPARE(options.fontColor, QColor(Qt::white));
    // Unlike the font colour, which ends white, the arrow colour ends invalid when its text names
    // no colour. Code that draws with it has to expect that.
    QVERIFY(!options.compassArrowColor.isValid());
    // A style of 9 ends at 0 and is not pulled to the nearest limit as the ratios are.
    QCOMPARE(options.compassStyle, 0);
    QCOMPARE(options.prefix, QStringLiteral("XXX_XXX_SA_"));
    // The number 1 does not count as true; only a JSON boolean does.
    QCOMPARE(options.usePrefix, false);
    // The keys whose absence means something.
    QVERIFY(options.logoPath.isEmpty());
    QVERIFY(options.fontPath.isEmpty());

    // The options still carry the invalid arrow colour from the load above, so red can only come
    // from the key being absent.
    QVERIFY(readProfileBytes("{}", options));
    QCOMPARE(options.compassArrowColor, QColor(Qt::red));
}

void ProfileFileTest::partOfTheRunIsNotInAProfile()
{
    ProcessingOptions run = defaultProcessingOptions();
    run.useExif = false;
    run.txtPath = QStringLiteral("/campo/tabla.csv");
    run.includeSubdirs = true;
    run.useOutputDir = true;
    run.outputDir = QStringLiteral("/salida");
    run.jpegQuality = 55;
    const QJsonObject profile = profileToJson(run);
    // A profile that held one of these would change which photos a run takes, where it writes or
    // how strongly it compresses.
    for (const char *key :
         {"useExif", "txtPath", "includeSubdirs", "useOutputDir", "outputDir", "jpegQuality"})
        QVERIFY2(!profile.contains(key), key);

    // A copy of the run, so that a field overwritten by the loaded profile would show against the
    // original.
    ProcessingOptions loaded = run;
    QVERIFY(readProfileBytes(QJsonDocument(profileToJson(defaultProcessingOptions())).toJson(), loaded));
    QCOMPARE(loaded.txtPath, run.txtPath);
    QCOMPARE(loaded.outputDir, run.outputDir);
    QCOMPARE(loaded.jpegQuality, 55);
    QCOMPARE(loaded.includeSubdirs, true);
}

void ProfileFileTest::cameraClockValuesOutOfReachKeepTheField_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("unknown zone") << QByteArray(R"({"cameraTimeZone": "Marte/Olimpo"})");
    QTest::newRow("zone not a string") << QByteArray(R"({"cameraTimeZone": 4})");
    QTest::newRow("offset as text") << QByteArray(R"({"clockOffsetSeconds": "37"})");
    // About 31,700 years in seconds.
    QTest::newRow("offset beyond years") << QByteArray(R"({"clockOffsetSeconds": 1e12})");
    QTest::newRow("no gap") << QByteArray(R"({"trackMaxGapSeconds": 0})");
    // 25 hours; a day is 86400 s.
    QTest::newRow("gap over a day") << QByteArray(R"({"trackMaxGapSeconds": 90000})");
    QTest::newRow("course as text") << QByteArray(R"({"orientationFromTrack": "sí"})");
}

void ProfileFileTest::cameraClockValuesOutOfReachKeepTheField()
{
    QFETCH(QByteArray, json);
    ProcessingOptions options = defaultProcessingOptions();
    // Each row names one key, so the other three fields are absent from its JSON and have to stay
    // too. These fields are not reset by absence, as reprocessProcessed and keepJpegQuality are.
    options.cameraTimeZone = QStringLiteral("UTC-04:00");
    options.clockOffsetSeconds = 37;
    options.trackMaxGapSeconds = 90;
    options.orientationFromTrack = true;
    QVERIFY(readProfileBytes(json, options));
    QCOMPARE(options.cameraTimeZone, QStringLiteral("UTC-04:00"));
    QCOMPARE(options.clockOffsetSeconds, qint64(37));
    QCOMPARE(options.trackMaxGapSeconds, 90);
    QVERIFY(options.orientationFromTrack);
}

// QColor is a plain value type, so the colour checks need no GUI application.
QTEST_GUILESS_MAIN(ProfileFileTest)
#include "ProfileFileTest.moc"
