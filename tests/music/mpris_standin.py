#!/usr/bin/python3
"""A stand-in media player for the now-playing tests.

Owns org.mpris.MediaPlayer2.<name> on the session bus of
DBUS_SESSION_BUS_ADDRESS and answers the Properties calls of the MPRIS
interfaces with what its one argument, a JSON object, says:

  name      the bus name's last part ("standin.instance42")
  status    PlaybackStatus ("Playing", "Paused", "Stopped")
  title, album
  artist    a string, or a list of strings
  identity  the Identity property; left out when not given
  silent    true: GetAll is never answered

Prints "ready" once it owns its name. Ends with its bus.
"""
import json
import sys

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"

spec = json.loads(sys.argv[1])


def player_properties():
    meta = {"mpris:length": dbus.Int64(180000000)}  # a value of another type: ignored
    if "title" in spec:
        meta["xesam:title"] = dbus.String(spec["title"])
    if "album" in spec:
        meta["xesam:album"] = dbus.String(spec["album"])
    if "artist" in spec:
        artist = spec["artist"]
        meta["xesam:artist"] = (dbus.String(artist) if isinstance(artist, str)
                                else dbus.Array(artist, signature="s"))
    return dbus.Dictionary({
        "PlaybackStatus": dbus.String(spec.get("status", "Playing")),
        "Metadata": dbus.Dictionary(meta, signature="sv"),
        "Volume": dbus.Double(1.0),
    }, signature="sv")


def root_properties():
    props = {"CanQuit": dbus.Boolean(False)}
    if "identity" in spec:
        props["Identity"] = dbus.String(spec["identity"])
    return dbus.Dictionary(props, signature="sv")


def properties(interface):
    if interface == PLAYER:
        return player_properties()
    if interface == ROOT:
        return root_properties()
    return dbus.Dictionary({}, signature="sv")


class StandIn(dbus.service.Object):
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}",
                         async_callbacks=("reply", "fail"))
    def GetAll(self, interface, reply, fail):
        if spec.get("silent"):
            return
        reply(properties(interface))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = properties(interface)
        if name not in props:
            raise dbus.exceptions.DBusException(
                "no property " + name, name="org.freedesktop.DBus.Error.InvalidArgs")
        return props[name]


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
StandIn(bus, "/org/mpris/MediaPlayer2")
owned = dbus.service.BusName(ROOT + "." + spec["name"], bus, do_not_queue=True)
print("ready", flush=True)
GLib.MainLoop().run()
