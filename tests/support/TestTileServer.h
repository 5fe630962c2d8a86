#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace testtiles {

// An XYZ tile server of our own on 127.0.0.1, served by the event loop of
// the thread that made it: every tile a plain PNG of colour, cached for an
// hour; a path ending in a failing tile ("z/x/y.png" listed in failing)
// answers 404.
class TileServer : public QObject
{
public:
    TileServer();
    quint16 port() const { return server.serverPort(); }
    // "http://127.0.0.1:PORT/{z}/{x}/{y}.png"
    QString urlTemplate() const;

    QColor colour = QColor(30, 160, 90);
    QList<QByteArray> failing;
    int requests = 0;
    QList<QByteArray> userAgents;

private:
    void readRequest(QTcpSocket *socket);

    QTcpServer server;
    QHash<QTcpSocket *, QByteArray> pending;
};

} // namespace testtiles
