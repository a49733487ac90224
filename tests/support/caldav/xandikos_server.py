#!/usr/bin/python3
"""Xandikos for the tests: the server's own application behind HTTP Basic
authentication with one user, on 127.0.0.1.

    xandikos_server.py FOLDER PORT USER PASSWORD
"""
import base64
import logging
import sys

from aiohttp import web
from xandikos.web import XandikosApp, XandikosBackend


def main():
    folder, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    logging.basicConfig(level=logging.WARNING)
    principal = "/" + user + "/"
    backend = XandikosBackend(folder)
    backend._mark_as_principal(principal)
    backend.create_principal(principal, create_defaults=True)
    dav = XandikosApp(backend, current_user_principal=principal)
    expected = "Basic " + base64.b64encode((user + ":" + password).encode()).decode()

    async def handler(request):
        if request.headers.get("Authorization") != expected:
            return web.Response(status=401, headers={"WWW-Authenticate": 'Basic realm="test"'})
        return await dav.aiohttp_handler(request, "/")

    async def well_known(request):
        raise web.HTTPFound("/")

    app = web.Application()
    app.router.add_route("*", "/.well-known/caldav", well_known)
    app.router.add_route("*", "/{path_info:.*}", handler)
    web.run_app(app, host="127.0.0.1", port=port, print=None)


if __name__ == "__main__":
    main()
