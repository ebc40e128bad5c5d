-- wrk: posts the load test's query body (the file named by CLOUD_BODY) to the query endpoint.
local file = io.open(os.getenv("CLOUD_BODY"), "r")
local body = file:read("*l")
file:close()
wrk.method = "POST"
wrk.body = body
wrk.headers["Content-Type"] = "application/json"
