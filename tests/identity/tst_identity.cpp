// The identity file, the known-peers file and the program's own settings file.
#include "config/ProgramSettings.h"
#include "identity/Identity.h"
#include "identity/KnownPeers.h"
#include "support/Harness.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The entries of a folder whose names start with prefix.
QStringList entries(const QString& folder, const QString& prefix)
{
    return QDir(folder).entryList({prefix + '*'},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

const QByteArray kKey = QByteArray("\x30\x59\x30\x13", 4) + QByteArray(87, 'k');

} // namespace

class TestIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void makeAndReload()
    {
        QTemporaryDir home;
        QString notice = "x";
        const Identity made = Identity::loadOrCreate(home.path(), &notice);
        QVERIFY(made.isValid() && notice.isEmpty());
        const QString path = Identity::filePath(home.path());
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(readFile(path).startsWith("-----BEGIN PRIVATE KEY-----\n"));
        QVERIFY(made.privateKey().algorithm() == QSsl::Ec && made.privateKey().length() == 256);
        QCOMPARE(Identity::publicKeyOf(made.certificate()), made.publicKey());

        const Identity again = Identity::loadOrCreate(home.path(), &notice);
        QVERIFY(notice.isEmpty() && again.privateKey() == made.privateKey());
        QVERIFY(again.publicKey() == made.publicKey() && again.keyCode() == made.keyCode());
    }

    // The codes are computed the same way by every installation: fixed values.
    void codes()
    {
        QCOMPARE(Identity::keyCode("abc"), QString("32319 60650 95486 93091"));
        QCOMPARE(Identity::connectionCode("0\x01", "0"), QString("22508 86338 59662 93822"));
        QCOMPARE(Identity::connectionCode("0", "0\x01"), QString("22508 86338 59662 93822"));
        QVERIFY(Identity::keyCode({}).isEmpty() && Identity::connectionCode("a", {}).isEmpty());
    }

    // A file that holds no identity is moved aside with its content, never replaced in place.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<folder>" and "<unreadable>" are special
        const Identity a = Identity::generate(), b = Identity::generate();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x00\xff-----BEGIN PRIVATE KEY-----\nzz\n", 34);
        QTest::newRow("certificate only") << a.certificate().toPem();
        QTest::newRow("key of another certificate") << a.privateKey().toPem() + b.certificate().toPem();
        QTest::newRow("two certificates") << a.toPem() + b.certificate().toPem();
        QTest::newRow("too large") << a.toPem() + QByteArray(Identity::MaxFileSize, '\n');
        QTest::newRow("folder") << QByteArray("<folder>");
        QTest::newRow("named pipe") << QByteArray("<pipe>");
        QTest::newRow("unreadable") << QByteArray("<unreadable>");
    }
    void damaged()
    {
        QFETCH(QByteArray, content);
        if (content == "<unreadable>" && ::geteuid() == 0)
            QSKIP("root reads any file");
        QTemporaryDir home;
        const QString path = Identity::filePath(home.path());
        const auto plant = [&] {
            if (content == "<folder>")
                return QDir().mkpath(path + "/inside");
            if (content == "<pipe>")
                return makeSpecialFile(path);
            return writeFile(path, content)
                   && (content != "<unreadable>" || ::chmod(QFile::encodeName(path).constData(), 0) == 0);
        };
        QVERIFY(plant());
        for (int round = 1; round <= 2; ++round) { // the second move finds the first one's name taken
            QString notice;
            const Identity id = Identity::loadOrCreate(home.path(), &notice);
            QVERIFY(id.isValid());
            const QStringList aside = entries(home.path(), "identity.pem.damaged-");
            QCOMPARE(aside.size(), round);
            QVERIFY2(
                notice.startsWith("*** Your identity file could not be read (") && !notice.contains('\n')
                    && aside.contains(QFileInfo(notice.section(" it was moved to ", 1).section(' ', 0, 0)).fileName()),
                qPrintable(notice));
            QVERIFY(Identity::loadOrCreate(home.path(), &notice).publicKey() == id.publicKey() && notice.isEmpty());
            QVERIFY(QFile::remove(path) && plant());
        }
        for (const QString& name : entries(home.path(), "identity.pem.damaged-")) {
            const QFileInfo aside(home.filePath(name));
            QCOMPARE(aside.isDir(), content == "<folder>");
            QCOMPARE(aside.isFile(), content != "<folder>" && content != "<pipe>");
            QVERIFY(content.startsWith('<') || readFile(aside.filePath()) == content);
        }
    }

    void unwritable()
    {
        QTemporaryDir home;
        QString notice;
        const Identity id = Identity::loadOrCreate(home.filePath("missing/folder"), &notice);
        QVERIFY(id.isValid() && !id.keyCode().isEmpty());
        QVERIFY2(notice.startsWith("*** Your new identity could not be saved to "), qPrintable(notice));
    }

    // Entries survive a save and a load; names from a peer cannot break a line.
    void knownPeers()
    {
        QTemporaryDir home;
        KnownPeers kp(home.path());
        QVERIFY(kp.load());
        const QString nasty = QString::fromUtf8("a\tb\nc\rd%25\x01\x7f \xc3\xa9\xf0\x9f\x98\x80");
        QVERIFY(kp.rememberSite("Example.ORG", 2000, kKey, nasty));
        QVERIFY(kp.rememberSite("example.org", 2002, kKey + "2", "two"));
        QVERIFY(kp.rememberPeer(kKey + "p", QString(300, 'n')));
        QVERIFY(!kp.rememberSite("", 2000, kKey, "x") && !kp.rememberSite("h", 0, kKey, "x"));
        QVERIFY(!kp.rememberPeer(QByteArray(KnownPeers::MaxKeySize + 1, 'k'), "x") && !kp.rememberPeer({}, "x"));
        QVERIFY(kp.save());
        const QString path = KnownPeers::filePath(home.path());
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(readFile(path).count('\n'), 3);
        QVERIFY(
            readFile(path).startsWith("site\tExample.ORG\t2000\t" + kKey.toBase64() + "\ta%09b%0Ac%0Dd%2525%01%7F "));

        KnownPeers back(home.path());
        QVERIFY(back.load());
        QCOMPARE(back.siteName("example.org", 2000), nasty);
        QVERIFY(back.siteKey("EXAMPLE.org", 2000) == kKey && back.siteKey("example.org", 2002) == kKey + "2");
        QVERIFY(back.siteKey("example.org", 2001).isEmpty() && back.knowsPeer(kKey + "p") && !back.knowsPeer(kKey));
        QCOMPARE(back.peerName(kKey + "p"), QString(KnownPeers::MaxNameLength, 'n'));
        QVERIFY(back.forgetSite("EXAMPLE.ORG", 2000) && !back.forgetSite("example.org", 2000));
        QVERIFY(back.save() && back.load());
        QVERIFY(back.siteKey("example.org", 2000).isEmpty() && back.siteKey("example.org", 2002) == kKey + "2");

        // One peer too many forgets the one remembered longest ago.
        for (int i = 0; i < KnownPeers::MaxEntries; ++i)
            QVERIFY(back.rememberPeer(kKey + QByteArray::number(i), {}));
        QVERIFY(!back.knowsPeer(kKey + "p") && back.knowsPeer(kKey + "0")
                && back.siteKey("example.org", 2002) == kKey + "2");
    }

    // A line that is no entry is skipped, and written back unchanged in its place.
    void knownPeersMalformed_data()
    {
        QTest::addColumn<QByteArray>("line");
        const QByteArray k = kKey.toBase64();
        QTest::newRow("port 0") << "site\th\t0\t" + k + "\tn";
        QTest::newRow("bad base64") << QByteArray("peer\t*AAA\tn");
        QTest::newRow("raw control") << "peer\t" + k + "\tn\x01";
        QTest::newRow("not UTF-8") << "peer\t" + k + "\t%FF";
        QTest::newRow("name too long") << "peer\t" + k + '\t' + QByteArray(KnownPeers::MaxNameLength + 1, 'n');
        QTest::newRow("extra field") << "peer\t" + k + "\tn\tx";
        QTest::newRow("unknown kind") << "friend\t" + k + "\tn";
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe#", 4);
    }
    void knownPeersMalformed()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir home;
        const QString path = KnownPeers::filePath(home.path());
        const QByteArray good = "peer\t" + kKey.toBase64() + "\tgood\n";
        QVERIFY(writeFile(path, line + '\n' + good));
        KnownPeers kp(home.path());
        QVERIFY(kp.load());
        QVERIFY(kp.knowsPeer(kKey) && kp.siteKey("h", 2000).isEmpty() && kp.siteKey("h", 0).isEmpty());
        QVERIFY(kp.rememberSite("h", 1, kKey, "n") && kp.save());
        QCOMPARE(readFile(path), line + '\n' + good + "site\th\t1\t" + kKey.toBase64() + "\tn\n");
    }

    // What cannot be read whole is never written over.
    void knownPeersUnreadable()
    {
        QTemporaryDir home;
        const QString path = KnownPeers::filePath(home.path());
        QByteArray big = "peer\t" + kKey.toBase64() + "\tfirst\n";
        big += QByteArray(KnownPeers::MaxFileSize, 'x');
        QVERIFY(writeFile(path, big));
        KnownPeers kp(home.path());
        QString problem;
        QVERIFY(kp.load(&problem) && kp.knowsPeer(kKey));
        QVERIFY2(problem.contains("larger than 4 MiB"), qPrintable(problem));
        QVERIFY(kp.rememberPeer(kKey + "2", "n") && !kp.save(&problem) && !problem.isEmpty());
        QCOMPARE(readFile(path), big);
        // Neither a folder nor a named pipe is read (nor waited on) or written over.
        const QString ini = ProgramSettings::filePath(home.path());
        QVERIFY(QFile::remove(path) && QDir().mkpath(path) && makeSpecialFile(ini));
        QVERIFY(!kp.load(&problem) && !kp.knowsPeer(kKey) && !kp.save() && QFileInfo(path).isDir());
        ProgramSettings settings(home.path());
        QVERIFY(!settings.load(&problem) && !settings.save() && !QFileInfo(ini).isFile() && QFileInfo::exists(ini));
    }

    // (A missing file, and each mode written and read back: tst_optionsdialog's privacyPage.)
    void settings_data()
    {
        // mode: read from before; warns: load reports a problem; after: after a save of the same mode
        columns<QByteArray, int, bool, QByteArray>("before", "mode", "warns", "after");
        QTest::newRow("always, kept lines")
            << QByteArray("# mine\n[x]\nfuture = 1\n private-connections = Always\nz") << int(PrivateMode::Always)
            << false << QByteArray("# mine\n[x]\nfuture = 1\nprivate-connections=always\nz\n");
        QTest::newRow("never, last wins")
            << QByteArray("private-connections=auto\r\nprivate-connections=never\r\n") << int(PrivateMode::Never)
            << false << QByteArray("private-connections=auto\r\nprivate-connections=never\n");
        QTest::newRow("bad value kept") << QByteArray("private-connections=maybe\n") << int(PrivateMode::Auto) << true
                                        << QByteArray("private-connections=maybe\n");
        QTest::newRow("commented out") << QByteArray("#private-connections=never\n") << int(PrivateMode::Auto) << false
                                       << QByteArray("#private-connections=never\nprivate-connections=auto\n");
    }
    void settings()
    {
        QFETCH(QByteArray, before);
        QTemporaryDir home;
        const QString path = ProgramSettings::filePath(home.path());
        QVERIFY(writeFile(path, before));
        ProgramSettings s(home.path());
        s.privateMode = PrivateMode::Never;
        QString problem;
        QVERIFY(s.load(&problem));
        QTEST(int(s.privateMode), "mode");
        QTEST(!problem.isEmpty(), "warns");
        QVERIFY(s.save());
        QTEST(readFile(path), "after");
        // A save cut short keeps the old file whole.
        const QByteArray saved = readFile(path);
        s.privateMode = PrivateMode::Always;
        {
            FileSizeLimit limit(2);
            QVERIFY(!s.save(&problem) && !problem.isEmpty());
        }
        QCOMPARE(readFile(path), saved);
        QCOMPARE(entries(home.path(), {}), QStringList{"zantiro.ini"});
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
